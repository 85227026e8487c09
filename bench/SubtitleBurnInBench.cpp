// Burning subtitles into a 60 s 1920×1080 H.264 fragment (30 fps, key frames every 10 s) with
// 120 lines of three words each (drawn from 40 different words), words highlighted and shown one
// by one with both springs:
// - ours: the whole fragment export (the subtitle layer: its PNG pictures of the lines' band
//   drawn and written on one worker per core, its concat list; then one ffmpeg process that
//   overlays it and encodes with libx264 "fast", CRF 18, AAC), and the layer alone;
// - ffmpeg: one process that burns the SRT of the same lines with its `subtitles` filter
//   (libass) into the same input, with the same encoder settings.
// Both timed as whole commands on the wall clock, best of two; the ratio is ours / ffmpeg's,
// target at most 2. Run it on two cores as well: `taskset -c 0,1 build/SubtitleBurnInBench`.
// A 4K pass (30 s of 3840×2160, 60 lines) shows how the layer scales with the picture. An
// argument "1080p" or "2160p" runs that pass alone.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/FilterGraphText.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "subtitles/SubtitleBurnInLayer.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using namespace morvane;

namespace {

// `count` lines over `duration` seconds, each of three timed words, filling 90 % of its slot.
SubtitleTrack spokenTrack(double duration, int count) {
    SubtitleTrack track;
    track.start = 0;
    track.end = duration;
    track.burnIn = true;
    track.style.highlightWords = true;
    track.style.displayMode = SubtitleDisplayMode::word;
    track.style.wordSpring = true;
    track.style.wordExitSpring = true;
    const QStringList vocabulary =
        QStringLiteral("Сегодня мы проверяем как субтитры ложатся на картинку когда слова "
                       "появляются одно за другим и каждое пружинит при входе выходе пока "
                       "зритель читает строку внизу кадра видео монтаж звук голос речь текст "
                       "реплика экспорт слой пример быстро")
            .split(u' ');
    std::vector<SubtitleCue> cues;
    const double slot = duration / count;
    for (int i = 0; i < count; ++i) {
        SubtitleCue cue;
        cue.start = i * slot;
        cue.end = cue.start + slot * 0.9;
        QStringList texts;
        for (int w = 0; w < 3; ++w)
            texts << vocabulary[(i * 7 + w * 3) % vocabulary.size()];
        cue.text = texts.join(u' ');
        std::vector<SubtitleWord> words;
        const double word = (cue.end - cue.start) / 3;
        for (int w = 0; w < 3; ++w)
            words.push_back({cue.start + w * word, cue.start + (w + 1) * word, texts[w]});
        cue.words = CowVector<SubtitleWord>(std::move(words));
        cues.push_back(cue);
    }
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    return track;
}

void compare(const QString& name, const QString& source, const QString& folder, int width,
             int height, double duration, int lines, const QString& ffmpeg) {
    const SubtitleTrack track = spokenTrack(duration, lines);
    const QString output = QDir(folder).filePath(name + QStringLiteral("-ours.mp4"));
    int pictures = 0;
    QSize region;
    const double layer = bench::bestOfTwo([&] {
        const WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        bench::complete([&]() -> QCoro::Task<void> {
            QCoro::Task<SubtitleBurnInLayer::Layer> writing =
                SubtitleBurnInLayer::overlay(track, 0, duration, width, height, work.path(),
                                             std::nullopt, CancellationToken::create());
            const SubtitleBurnInLayer::Layer written = co_await std::move(writing);
            region = written.region.size();
        });
        pictures = int(QDir(work.path()).entryList({QStringLiteral("*.png")}).size());
    });
    const std::size_t stretches = SubtitleBurnInLayer::stretches(track, 0, duration).size();
    const double ours = bench::bestOfTwo([&] {
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = ffmpeg;
        request.input = source;
        request.output = output;
        request.startTime = 0;
        request.duration = duration;
        request.sourceWidth = width;
        request.sourceHeight = height;
        request.subtitles = track;
        bench::complete([&request] {
            return FragmentExporter::exportFragment(request, CancellationToken::create());
        });
    });
    const QString srt = QDir(folder).filePath(name + QStringLiteral(".srt"));
    QFile file(srt);
    file.open(QIODevice::WriteOnly);
    file.write(track.srt(0, duration).toUtf8());
    file.close();
    const double theirs = bench::bestOfTwo([&] {
        if (!bench::runFfmpeg(QStringList{
                                  "-i",
                                  source,
                                  "-t",
                                  QString::number(duration),
                                  "-map",
                                  "0:v",
                                  "-map",
                                  "0:a?",
                                  "-vf",
                                  QStringLiteral("subtitles=filename=%1:force_style=%2")
                                      .arg(FilterGraphText::optionValue(srt),
                                           FilterGraphText::optionValue(
                                               QStringLiteral("FontName=DejaVu Sans,Bold=1"))),
                              } +
                              bench::compatibleEncoding(
                                  QDir(folder).filePath(name + QStringLiteral("-ffmpeg.mp4")))))
            throw std::runtime_error("ffmpeg's subtitles filter failed");
    });
    double load = 0;
    if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    std::printf("%s, %d lines, %zu stretches, %d pictures of %dx%d, %d workers: layer %.2f s, "
                "export with layer %.2f s, ffmpeg subtitles filter %.2f s, ratio %.2f (target "
                "<= 2), load %.1f\n",
                name.toUtf8().constData(), lines, stretches, pictures, region.width(),
                region.height(), QThread::idealThreadCount(), layer, ours, theirs, ours / theirs,
                load);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool runHd = only.isEmpty() || only == u"1080p";
    const bool runUhd = only.isEmpty() || only == u"2160p";
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p.mp4"));
    const auto make = [](const QString& size, int duration, const QString& path) {
        return bench::runFfmpeg(
            {"-f", "lavfi", "-i",
             QStringLiteral("testsrc2=size=%1:rate=30:duration=%2").arg(size).arg(duration), "-f",
             "lavfi", "-i",
             QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(duration),
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "300", "-pix_fmt", "yuv420p", "-c:a",
             "aac", path});
    };
    if ((runHd && !make(QStringLiteral("1920x1080"), 60, hd)) ||
        (runUhd && !make(QStringLiteral("3840x2160"), 30, uhd))) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.ffmpeg) {
        std::fprintf(stderr, "ffmpeg was not found\n");
        return 1;
    }
    try {
        if (runHd)
            compare(QStringLiteral("1080p, 60 s"), hd, folder.path(), 1920, 1080, 60, 120,
                    *tools.ffmpeg);
        if (runUhd)
            compare(QStringLiteral("2160p, 30 s"), uhd, folder.path(), 3840, 2160, 30, 60,
                    *tools.ffmpeg);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

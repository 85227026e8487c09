// Burning styled word blocks into a 60 s 1920×1080 H.264 fragment (30 fps, key frames every
// 10 s) with 60 lines of three timed words, each word a block of its own that enters with a
// bounce:
// - ours: the whole fragment export with the blocks (the layer: PNG pictures, cut to the region
//   the blocks are drawn in, of the blocks drawn by the text renderer at every 1/30 s of an
//   entry and of each line's closing fade, written on one worker per core, and its concat list;
//   then one ffmpeg process that overlays it at the region's corner and encodes with libx264
//   "fast", CRF 18, AAC), and the layer alone;
// - plain: the same lines without blocks, burned in as plain subtitle lines by the same export
//   (its layer holds only the band of the lines, one picture a line);
// - ffmpeg: one process that burns the SRT of the same lines with its `subtitles` filter
//   (libass) into the same input, with the same encoder settings.
// All timed as whole commands on the wall clock, best of two. Ratios: ours / plain (target at
// most 1.5) and ours / ffmpeg (target at most 2). Run it on two cores as well:
// `taskset -c 0,1 build/SubtitleTypographyBurnInBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/FilterGraphText.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "subtitles/SubtitleBurnInLayer.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <vector>

using namespace morvane;

namespace {

constexpr double duration = 60;
constexpr int lineCount = 60;

// 60 lines of three timed words over the minute, each filling 90 % of its second; with
// `styled`, every word a block of its own, entering with a bounce.
SubtitleTrack track(bool styled) {
    SubtitleTrack made;
    made.start = 0;
    made.end = duration;
    made.burnIn = true;
    made.style.wordSpring = true;
    const QStringList vocabulary =
        QStringLiteral("Сегодня мы проверяем как блоки ложатся на картинку когда слова "
                       "появляются одно за другим и каждое пружинит при входе пока зритель "
                       "читает строку внизу кадра видео монтаж звук голос речь текст")
            .split(u' ');
    std::vector<SubtitleCue> cues;
    const double slot = duration / lineCount;
    for (int i = 0; i < lineCount; ++i) {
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
        if (styled) {
            SubtitleTypography typography = SubtitleTypography::assembly(3);
            std::vector<SubtitleBlock> blocks = typography.blocks.vector();
            for (SubtitleBlock& block : blocks) {
                block.timing = SubtitleBlockTiming::speech;
                block.animation = VideoTextEnterAnimation::bounce;
            }
            typography.blocks = blocks;
            cue.typography = typography;
        }
        cues.push_back(cue);
    }
    made.cues = CowVector<SubtitleCue>(std::move(cues));
    return made;
}

double exportOf(const SubtitleTrack& subtitles, const QString& source, const QString& output,
                const QString& ffmpeg) {
    return bench::bestOfTwo([&] {
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = ffmpeg;
        request.input = source;
        request.output = output;
        request.startTime = 0;
        request.duration = duration;
        request.sourceWidth = 1920;
        request.sourceHeight = 1080;
        request.subtitles = subtitles;
        bench::complete([&request] {
            return FragmentExporter::exportFragment(request, CancellationToken::create());
        });
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("1080p.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-f",
                           "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=60",
                           "-c:v", "libx264", "-preset", "ultrafast", "-g", "300", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", source})) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        return 1;
    }
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.ffmpeg) {
        std::fprintf(stderr, "ffmpeg was not found\n");
        return 1;
    }
    try {
        const SubtitleTrack styled = track(true);
        const SubtitleTrack plain = track(false);
        int pictures = 0;
        const double layer = bench::bestOfTwo([&] {
            const WorkFolder work =
                TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
            bench::complete([&]() -> QCoro::Task<void> {
                QCoro::Task<SubtitleBurnInLayer::Layer> writing = SubtitleBurnInLayer::overlay(
                    styled, 0, duration, 1920, 1080, work.path(), std::nullopt,
                    CancellationToken::create(), SubtitleTypographyRenderer::painter());
                co_await std::move(writing);
            });
            pictures = int(QDir(work.path()).entryList({QStringLiteral("*.png")}).size());
        });
        const double ours =
            exportOf(styled, source, folder.filePath(QStringLiteral("ours.mp4")), *tools.ffmpeg);
        const double landed =
            exportOf(plain, source, folder.filePath(QStringLiteral("plain.mp4")), *tools.ffmpeg);
        const QString srt = folder.filePath(QStringLiteral("lines.srt"));
        QFile file(srt);
        file.open(QIODevice::WriteOnly);
        file.write(plain.srt(0, duration).toUtf8());
        file.close();
        const double theirs = bench::bestOfTwo([&] {
            if (!bench::runFfmpeg(
                    QStringList{"-i", source, "-t", QString::number(duration), "-map", "0:v",
                                "-map", "0:a?", "-vf",
                                QStringLiteral("subtitles=filename=%1:force_style=%2")
                                    .arg(FilterGraphText::optionValue(srt),
                                         FilterGraphText::optionValue(
                                             QStringLiteral("FontName=DejaVu Sans,Bold=1")))} +
                    bench::compatibleEncoding(folder.filePath(QStringLiteral("ffmpeg.mp4")))))
                throw std::runtime_error("ffmpeg's subtitles filter failed");
        });
        double load = 0;
        if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
        std::printf("1080p, 60 s, %d lines of three bouncing blocks, %d pictures, %d workers: "
                    "layer %.2f s, export with blocks %.2f s, plain burn-in %.2f s, ffmpeg "
                    "subtitles filter %.2f s; blocks / plain %.2f (target <= 1.5), blocks / "
                    "ffmpeg %.2f (target <= 2), load %.1f\n",
                    lineCount, pictures, QThread::idealThreadCount(), layer, ours, landed, theirs,
                    ours / landed, ours / theirs, load);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

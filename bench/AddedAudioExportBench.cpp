// Exporting a fragment with four added clips whose sound is already prepared (in the added-audio
// cache, as after the editor's preview):
// - ours: the whole fragment export of the added-audio route: the picture pass (libx264 "fast",
//   CRF 18, the source's sound as float PCM into a Matroska intermediate), then the mix pass
//   (the four prepared files laid on the 48 kHz clock and mixed with the source's sound, the
//   picture copied, AAC), then the publication;
// - ffmpeg: one process that re-encodes the same picture with the same settings and mixes the
//   source's sound with the same four prepared files through `adelay` and `amix` into AAC.
// Both timed as whole commands on the wall clock, best of two; the ratio is ours / ffmpeg's,
// target at most 1.5. The source has a key frame every 10 s (a long GOP); a 4K pass shows how
// the picture pass dominates. Run it on two cores as well:
// `taskset -c 0,1 build/AddedAudioExportBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "audio/VideoAudioMixService.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

// Four clips of 12 s spread over the fragment, each a tone of its own, gains 0.5 to 1.25.
std::vector<VideoAudioClip> clipsOver(double duration, const QString& folder) {
    std::vector<VideoAudioClip> clips;
    for (int i = 0; i < 4; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("clip-%1.wav").arg(i));
        if (!QFile::exists(path) &&
            !bench::runFfmpeg({"-f", "lavfi", "-i",
                               QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=12")
                                   .arg(300 + 200 * i),
                               "-ac", "2", "-c:a", "pcm_f32le", path}))
            throw std::runtime_error("ffmpeg could not make a clip");
        VideoAudioClip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Дорожка %1").arg(i + 1);
        clip.sourcePath = path;
        clip.sourceDuration = 12;
        clip.start = (duration - 12) * i / 3;
        clip.end = clip.start + 12;
        clip.gain = 0.5 + 0.25 * i;
        clips.push_back(clip);
    }
    return clips;
}

void compare(const QString& name, const QString& source, const QString& folder, double duration,
             const MediaTools& tools) {
    const std::vector<VideoAudioClip> clips = clipsOver(duration, folder);
    VideoAudioPreparationRequest preparation;
    preparation.clips = clips;
    preparation.originalPath = source;
    preparation.originalAudioStreamIndex = 1;
    preparation.sourceDuration = duration;
    preparation.ffmpeg = *tools.ffmpeg;
    preparation.ffprobe = *tools.ffprobe;
    preparation.cacheDirectory = VideoAudioMixService::defaultCacheDirectory();
    const std::vector<VideoAudioPreparedClip> prepared =
        QCoro::waitFor(VideoAudioMixService::prepare(preparation, {}, CancellationToken::create()));

    const double ours = bench::bestOfTwo([&] {
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = *tools.ffmpeg;
        request.input = source;
        request.output = QDir(folder).filePath(name + QStringLiteral("-ours.mp4"));
        request.startTime = 0;
        request.duration = duration;
        request.mode = ExportMode::precise;
        request.audioStreamIndex = 1;
        request.sourceDuration = duration;
        request.audioClips = clips;
        request.preparedAudioClips = prepared;
        bench::complete([&request] {
            return FragmentExporter::exportFragment(request, CancellationToken::create());
        });
    });

    QStringList arguments{"-i", source};
    QString graph;
    QString labels = QStringLiteral("[0:a]");
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const VideoAudioClip& clip = prepared[i].clip;
        arguments << "-i" << prepared[i].path;
        graph += QStringLiteral("[%1:a]volume=%2,adelay=%3S:all=1[a%1];")
                     .arg(i + 1)
                     .arg(clip.gain)
                     .arg(clip.audioStartFrame());
        labels += QStringLiteral("[a%1]").arg(i + 1);
    }
    graph += labels +
             QStringLiteral("amix=inputs=%1:duration=first:dropout_transition=0:normalize=0[mix]")
                 .arg(prepared.size() + 1);
    arguments << "-t" << QString::number(duration) << "-filter_complex" << graph << "-map"
              << "0:v"
              << "-map"
              << "[mix]"
              << "-c:v"
              << "libx264"
              << "-preset"
              << "fast"
              << "-crf"
              << "18"
              << "-pix_fmt"
              << "yuv420p"
              << "-c:a"
              << "aac"
              << "-b:a"
              << "192k"
              << "-movflags"
              << "+faststart" << QDir(folder).filePath(name + QStringLiteral("-ffmpeg.mp4"));
    const double theirs = bench::bestOfTwo([&] {
        if (!bench::runFfmpeg(arguments))
            throw std::runtime_error("ffmpeg's amix command failed");
    });
    double load = 0;
    if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    std::printf("%s, 4 prepared clips, %d cores: added-audio export %.2f s, one ffmpeg command "
                "with amix %.2f s, ratio %.2f (target <= 1.5), load %.1f\n",
                name.toUtf8().constData(), QThread::idealThreadCount(), ours, theirs, ours / theirs,
                load);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p.mp4"));
    if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, hd) ||
        !bench::makeLongGopClip(QStringLiteral("3840x2160"), 20, uhd)) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.isComplete()) {
        std::fprintf(stderr, "ffmpeg or ffprobe was not found\n");
        return 1;
    }
    try {
        compare(QStringLiteral("1080p, 60 s"), hd, folder.path(), 60, tools);
        compare(QStringLiteral("2160p, 20 s"), uhd, folder.path(), 20, tools);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

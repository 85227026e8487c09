// The retimed export's cost against two programs that speed a clip up on their own:
// - a 60 s 1920 × 1080 30 fps fragment (testsrc2 with a 1 kHz tone, H.264 with a key frame every
//   10 s) at 2× throughout. Ours is the whole export: the retimed preparation (the sound decoded
//   to the speed cache, the retimed composition), every frame decoded, drawn through the
//   per-frame compositor where something draws on it and piped to ffmpeg as 4:2:0 pictures, the
//   sound stretched with its pitch kept, the libx264 "fast" CRF 18 / AAC 192k encode, the staged
//   file moved into place.
// - melt: `melt timewarp:2.0:<source> -consumer avformat:<out> vcodec=libx264 preset=fast crf=18
//   acodec=aac` (its own decode, frame dropping and sound resampling, the same encoder).
// - ffmpeg: `-filter_complex "[0:v]setpts=PTS/2,fps=30[v];[0:a]rubberband=tempo=2[a]"` with the
//   export's encoding (frames dropped in the decoder's pixel format, sound stretched by Rubber
//   Band; no RGBA round trip).
// Targets: CPU at most 0.9× melt's and at most 1.5× ffmpeg's. Then ours with a stopwatch, a
// zoom and burned subtitles against ours plain: at most 1.2×.
// CPU is this process's and its children's (the encoder, the preparation's ffmpeg runs). Three
// runs of each side, alternating, medians. Run it on two cores as well:
// `taskset -c 0,1 build/SpeedExportBench`; a number as argument sets the runs of each side.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardPreviewLayers.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "speed/render/VideoSpeedExport.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

VideoSpeedPreparation::Request twiceAsFast(const QString& source, bool decorated) {
    ClipSegment clip;
    clip.name = QStringLiteral("Быстро");
    clip.end = 60;
    VideoSpeedEffect effect;
    effect.start = 0;
    effect.end = 60;
    effect.rate = 2;
    clip.speedEffects = std::vector{effect};
    if (decorated) {
        VideoDynamicOverlay stopwatch;
        stopwatch.start = 0;
        stopwatch.end = 60;
        clip.videoDynamics = std::vector{stopwatch};
        VideoAutoZoom zoom;
        zoom.start = 10;
        zoom.end = 50;
        clip.autoZooms = std::vector{zoom};
        SubtitleTrack subtitles;
        subtitles.end = 60;
        subtitles.burnIn = true;
        std::vector<SubtitleCue> cues;
        for (int i = 0; i < 20; ++i) {
            SubtitleCue cue;
            cue.start = i * 3;
            cue.end = i * 3 + 2.5;
            cue.text = QStringLiteral("Строка субтитров номер %1").arg(i + 1);
            cues.push_back(cue);
        }
        subtitles.cues = std::move(cues);
        clip.subtitles = subtitles;
    }
    return VideoSpeedPreparation::Request::make(QUrl::fromLocalFile(source), std::nullopt,
                                                std::nullopt, 60, 1, 1920, 1080, std::move(clip));
}

// The program's drawing of a fragment's frames: the standard stages of the preview.
VideoSpeedExport::Renderers renderers() {
    EffectRendererRegistry registry;
    registerStandardPreviewLayers(registry);
    return fragmentRenderers(std::move(registry));
}

bench::CpuSample ours(const VideoSpeedPreparation::Request& request, const QString& output,
                      const MediaTools& tools) {
    // Every run prepares its sound anew, as a first export does.
    QDir(VideoSpeedPreparation::audioCache()).removeRecursively();
    return bench::measureCpu([&] {
        bench::complete([&] {
            return VideoSpeedExport::exportFragment(request, output, *tools.ffmpeg, *tools.ffprobe,
                                                    std::nullopt, {}, renderers(), {},
                                                    CancellationToken::create());
        });
    });
}

double median(const std::vector<bench::CpuSample>& samples, bool cpu) {
    std::vector<double> values;
    for (const bench::CpuSample& sample : samples)
        values.push_back(cpu ? sample.cpu : sample.wall);
    return bench::median(values);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    try {
        const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        const QString source = folder.filePath(QStringLiteral("1080p.mp4"));
        if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, source)) {
            std::fprintf(stderr, "ffmpeg could not make the test file\n");
            return 1;
        }
        bench::warm(source);
        const MediaTools tools = ToolLocator::locateMediaTools();
        if (!tools.isComplete()) {
            std::fprintf(stderr, "ffmpeg or ffprobe was not found\n");
            return 1;
        }
        const QString melt = QStringLiteral("/usr/bin/melt");
        const QString oursOutput = folder.filePath(QStringLiteral("ours.mp4"));
        const QString meltOutput = folder.filePath(QStringLiteral("melt.mp4"));
        const QString ffmpegOutput = folder.filePath(QStringLiteral("ffmpeg.mp4"));
        const QStringList ffmpegArguments =
            QStringList{"-i",
                        source,
                        "-filter_complex",
                        "[0:v]setpts=PTS/2,fps=30[v];[0:a]rubberband=tempo=2[a]",
                        "-map",
                        "[v]",
                        "-map",
                        "[a]"} +
            bench::compatibleEncoding(ffmpegOutput);
        const QStringList meltArguments{
            QStringLiteral("-quiet"),         QStringLiteral("timewarp:2.0:") + source,
            QStringLiteral("-consumer"),      QStringLiteral("avformat:") + meltOutput,
            QStringLiteral("vcodec=libx264"), QStringLiteral("preset=fast"),
            QStringLiteral("crf=18"),         QStringLiteral("acodec=aac")};
        const VideoSpeedPreparation::Request plain = twiceAsFast(source, false);
        const VideoSpeedPreparation::Request decorated = twiceAsFast(source, true);
        std::vector<bench::CpuSample> oursPlain, oursDecorated, ffmpegRuns;
        std::vector<double> meltCpu;
        const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
        for (int run = 0; run < runs; ++run) {
            oursPlain.push_back(ours(plain, oursOutput, tools));
            meltCpu.push_back(bench::childCpu(melt, meltArguments));
            ffmpegRuns.push_back(bench::measureCpu([&] {
                if (!bench::runFfmpeg(ffmpegArguments))
                    throw std::runtime_error("the bare ffmpeg command failed");
            }));
            oursDecorated.push_back(ours(decorated, oursOutput, tools));
        }
        const double oc = median(oursPlain, true);
        const double mc = bench::median(meltCpu);
        const double fc = median(ffmpegRuns, true);
        const double dc = median(oursDecorated, true);
        std::printf("60 s 1080p30 at 2x, %d cores: ours %.2f s wall / %.2f s CPU, melt %.2f s "
                    "CPU, ffmpeg %.2f s wall / %.2f s CPU\n",
                    QThread::idealThreadCount(), median(oursPlain, false), oc, mc,
                    median(ffmpegRuns, false), fc);
        std::printf("CPU against melt %.3f (target <= 0.9), against ffmpeg %.3f (target <= 1.5)\n",
                    oc / mc, oc / fc);
        std::printf("with a stopwatch, a zoom and burned subtitles: %.2f s wall / %.2f s CPU, "
                    "%.3f of the plain export's CPU (target <= 1.2)\n",
                    median(oursDecorated, false), dc, dc / oc);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

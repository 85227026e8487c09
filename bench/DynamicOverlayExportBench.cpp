// The cost of a stopwatch in the export, against the closest things without our code. The
// fragment is 60 s of 1920 × 1080 at 30 fps (testsrc2 with a 1 kHz tone, H.264 with a key frame
// every 10 s) under one stopwatch over the whole minute: 8 slots ("00:00:00") on a colour plate.
// - ours: the whole export (the atlas, plate and their PNG files, the dynamic stage's canvases,
//   cell crops by glyph expressions and overlays evaluated per frame, the libx264 "fast" CRF 18 /
//   AAC encode, the written length measured);
// - drawtext: the same encode typed by hand with ffmpeg's own clock,
//   `drawtext=fontfile=DejaVuSans.ttf:text='%{pts\:hms}':box=1:…` in the same size and place,
//   which lays the glyphs out again at every frame;
// - plain: the same encode without any clock, the floor both start from.
// Target: ours at most 1.3× drawtext's CPU. CPU is this process's and its children's (the ffmpeg
// runs). Three runs of each side, alternating, medians. Run it on two cores as well:
// `taskset -c 0,1 build/DynamicOverlayExportBench`.
#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

VideoDynamicOverlay wholeMinuteStopwatch() {
    VideoDynamicOverlay stopwatch;
    stopwatch.start = 0;
    stopwatch.end = 60;
    stopwatch.style.backgroundEnabled = true;
    stopwatch.style.backgroundOpacity = 0.5;
    return stopwatch;
}

bench::CpuSample handTyped(const QString& source, const QString& filter, const QString& output) {
    QStringList arguments{"-i", source, "-t", "60", "-map", "0:0", "-map", "0:a?"};
    if (!filter.isEmpty())
        arguments << "-vf" << filter;
    arguments << bench::compatibleEncoding(output);
    return bench::measureCpu([&] {
        if (!bench::runFfmpeg(arguments))
            throw std::runtime_error("the bare ffmpeg command failed");
    });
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
        // 44 points at s = 1.5 on a half-transparent black box, in the middle of the frame.
        const QString drawtext = QStringLiteral(
            "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
            "text='%{pts\\:hms}':fontsize=66:fontcolor=white:box=1:boxcolor=black@0.5:"
            "boxborderw=20:x=(w-tw)/2:y=(h-th)/2");
        std::vector<double> oursWall, oursCpu, textWall, textCpu, plainWall, plainCpu;
        for (int run = 0; run < 3; ++run) {
            const bench::CpuSample ours = bench::measureCpu([&] {
                FragmentExportRequest request;
                request.stages = standardExportStages();
                request.executable = *tools.ffmpeg;
                request.input = source;
                request.output = folder.filePath(QStringLiteral("ours.mp4"));
                request.duration = 60;
                request.mode = ExportMode::precise;
                request.audioStreamIndex = 1;
                request.sourceWidth = 1920;
                request.sourceHeight = 1080;
                request.videoDynamics = std::vector{wholeMinuteStopwatch()};
                bench::complete([&request] {
                    return FragmentExporter::exportFragment(request, CancellationToken::create());
                });
            });
            const bench::CpuSample text =
                handTyped(source, drawtext, folder.filePath(QStringLiteral("drawtext.mp4")));
            const bench::CpuSample plain =
                handTyped(source, QString(), folder.filePath(QStringLiteral("plain.mp4")));
            oursWall.push_back(ours.wall);
            oursCpu.push_back(ours.cpu);
            textWall.push_back(text.wall);
            textCpu.push_back(text.cpu);
            plainWall.push_back(plain.wall);
            plainCpu.push_back(plain.cpu);
        }
        const double oc = bench::median(oursCpu), tc = bench::median(textCpu),
                     pc = bench::median(plainCpu);
        std::printf("stopwatch, 60 s 1080p30, %d cores: ours %.2f s wall / %.2f s CPU, drawtext "
                    "%.2f s wall / %.2f s CPU, plain re-encode %.2f s wall / %.2f s CPU; CPU "
                    "ratio to drawtext %.3f (target <= 1.30), to the plain re-encode %.3f\n",
                    QThread::idealThreadCount(), bench::median(oursWall), oc,
                    bench::median(textWall), tc, bench::median(plainWall), pc, oc / tc, oc / pc);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

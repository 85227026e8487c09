// Picking a subject for a text: VideoForegroundAnalysisService::analyze of a 20 s range of the
// tracking benches' 1920 × 1080, 30 fps clip (a 160-pixel textured square moving over testsrc2,
// x264's long default key-frame interval), the subject box a fifth of the frame's width and
// height (384 × 216) around the square at 0 s, on the plain canvas, against ffmpeg decoding and
// scaling the same frames. Run it on two cores too: `taskset -c 0,1 build/ForegroundAnalysisBench`.
//
// The sides:
//   ours    analyze from 0 s: the object tracker (opening the file, decoding every frame of the
//           20 s, scaling it to 960 pixels, CSRT and its gates at 30 frames a second) and, beside
//           it, the mask analysis (opening the file and its packet index, taking the tracker's
//           canvas of each of the 200 reference times as soon as the track has passed it,
//           GrabCut on the box's crop and the PNGs on every core), then the clearing of unsure
//           stretches.
//   ffmpeg  /usr/bin/ffmpeg -v error -t 20 -i F -vf fps=30,scale=960:-2 -f null - as a new
//           process, start to exit: decoding the same 600 frames and scaling them as the tracker
//           does, no analysis.
// Each is the median of 3 runs with the page cache warm. Target: ours ≤ 4 × ffmpeg on 8 cores.

#include "BenchAnalysisClip.h"
#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "foreground/render/VideoForegroundAnalysisService.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace morvane;

namespace {

constexpr double rangeEnd = 20;

bench::Runs runs;

// The subject as the user picks it on the first frame: a box a fifth of the frame around the
// square.
VideoForegroundMask picked() {
    // Normalised to the frame.
    const QPointF centre = bench::movingSquareAt(0).center();
    VideoForegroundMask mask;
    mask.region.start = 0;
    mask.region.end = rangeEnd;
    mask.region.mode = VideoBlurMode::object;
    mask.region.box = {centre.x() - 0.1, centre.y() - 0.1, 0.2, 0.2};
    return mask;
}

bool ours(const QString& clip) {
    try {
        const VideoForegroundMask result = VideoForegroundAnalysisService().analyze(
            clip, picked(), 0, bench::fullHdCanvas(QString(64, u'a')), {});
        return !result.needsAnalysis();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "analyze: %s\n", error.what());
        return false;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::optional<QString> clip = bench::preparedMovingSquareClip(bench::benchMediaFolder());
    if (!clip)
        return 1;
    runs.add("ours", 3, [&] { return ours(*clip); });
    runs.add("ffmpeg", 3, [&] { return bench::ffmpegDecodesAndScales(*clip, rangeEnd); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedians of 3, page cache warm:\n");
    runs.printRatio("ours", "ffmpeg", "  20 s of 1080p30, box a fifth of the frame",
                    " (target ≤ 4 on 8 cores)");
    return 0;
}

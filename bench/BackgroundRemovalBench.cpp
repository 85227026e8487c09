// Removing the background of an inserted video: VideoMediaBackgroundRemovalAnalysisService::analyze
// of a 60 s 1920 × 1080, 30 fps clip whose object (a 960 × 540 textured card, a quarter of the
// frame) drifts over a green backdrop, the subject picked at 30 s with a box just around the
// card, against ffmpeg decoding and scaling the same frames. Run it on two cores too:
// `taskset -c 0,1 build/BackgroundRemovalBench`.
//
// The sides:
//   ours    analyze from 30 s over the file's 0…60 s: the object tracker backward to 0 s and,
//           side by side, forward to 60 s (each opening the file, decoding every frame, scaling
//           it to 960 pixels, CSRT and its gates), the file's frame times from its packet index,
//           the mask analysis (decoding the file once more, reading on from frame to frame;
//           GrabCut on the box's crop at most 256 pixels a side and the PNGs on every core) and
//           the cut-out's rule for supported contours.
//   ffmpeg  /usr/bin/ffmpeg -v error -i F -vf fps=30,scale=960:-2 -f null - as a new process,
//           start to exit: decoding the same 1800 frames and scaling them as the tracker does, no
//           analysis.
// Each is the median of 3 runs with the page cache warm. Target: ours ≤ 4 × ffmpeg on 8 cores.

#include "BenchAnalysisClip.h"
#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "BenchTask.h"
#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingProjection.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace morvane;

namespace {

constexpr double length = 60;
constexpr double seed = 30;

bench::Runs runs;

// The subject as the user picks it on the frame at 30 s: a box just around the card.
VideoForegroundMask picked(const TrackingCanvasState& canvas) {
    VideoForegroundMask mask;
    mask.region.start = 0;
    mask.region.end = length;
    mask.region.mode = VideoBlurMode::object;
    mask.region.box = {(bench::driftingCardLeft(seed) - 40) / 1920, 230.0 / 1080, 1040.0 / 1920,
                       620.0 / 1080};
    mask.region.trackingProjection = TrackingProjection::make(canvas, canvas);
    return mask;
}

bool ours(const QString& clip) {
    const TrackingCanvasState canvas =
        bench::fullHdCanvas(TrackingReprojection::sourceIdentity(clip));
    return bench::completes([&]() -> QCoro::Task<void> {
        const VideoForegroundMask result =
            co_await VideoMediaBackgroundRemovalAnalysisService().analyze(
                clip, picked(canvas), seed, canvas, [](double) {});
        if (result.needsAnalysis())
            throw std::runtime_error("the mask is not complete");
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::optional<QString> clip = bench::preparedDriftingCardClip(bench::benchMediaFolder());
    if (!clip)
        return 1;
    runs.add("ours", 3, [&] { return ours(*clip); });
    runs.add("ffmpeg", 3, [&] { return bench::ffmpegDecodesAndScales(*clip); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedians of 3, page cache warm:\n");
    runs.printRatio("ours", "ffmpeg", "  60 s of 1080p30, object a quarter of the frame",
                    " (target ≤ 4 on 8 cores)");
    return 0;
}

// Reprojection runs on the GUI thread after every change of the 9:16 plan or the zooms, for
// every frame of every tracked item, so one projected box must stay far below a frame's time.
// The case: a text tracked on the whole 1920 × 1080 frame, shown in a 1080 × 1920 smart layout
// of 6 panels, each following a tracked path of 18,000 samples, with 2 zooms of the text's
// panel (the second one tilted) over [100, 300) and [300, 500); every frame of 10 minutes at
// 30 fps.
//   projectedBoxes   TrackingProjection::box of the text's box at every frame: the planes of
//                    both canvases once per frame, then the zooms at the box's centre and its
//                    four corners and the bounding box
//   canvasPlanes     the floor: TrackingReprojection::planes of the same two canvases at every
//                    frame, with nothing mapped
// Both report the time of one frame (items per second = frames). Target: projectedBoxes at
// most 3 × canvasPlanes and at most 20 µs a frame. Run pinned to one core (taskset -c 0).

#include "reframe/VerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/TrackingReprojectionPlane.h"
#include "tracking/VideoAutoZoom.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int frames = 18000;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    samples.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        const double t = length * i / (frames - 1);
        samples.push_back({t, 0.5 + 0.1 * std::sin(t * 0.05 + phase),
                           0.5 + 0.05 * std::cos(t * 0.03 + phase), i % 40 != 0, std::nullopt});
    }
    return samples;
}

TrackingCanvasState canvas() {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    return state;
}

TrackingCanvasState smartCanvas() {
    std::vector<SmartPanel> panels;
    for (int i = 0; i < 6; ++i) {
        SmartPanel panel;
        panel.source = {0.1 + 0.1 * (i % 3), 0.1, 0.4, 0.6};
        panel.destination = {0.5 * (i % 2), (i / 2) / 3.0, 0.5, 1 / 3.0};
        panel.samples = wandering(i);
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::make(panels);
    TrackingCanvasState state = canvas();
    state.plan = VerticalReframe::stacked(0, length, 1920, 1080, 1080, layout);
    std::vector<VideoAutoZoom> zooms;
    for (int i = 0; i < 2; ++i) {
        VideoAutoZoom zoom;
        zoom.start = 100 + 200 * i;
        zoom.end = 300 + 200 * i;
        zoom.scale = 1.8;
        zoom.scope = VideoAutoZoomScope::panel;
        zoom.panelID = panels.front().id;
        if (i == 1) {
            VideoAutoZoomTilt tilt;
            tilt.setAxes(12, 5);
            zoom.tilt = tilt;
        }
        zooms.push_back(zoom);
    }
    state.autoZooms = CowVector<VideoAutoZoom>(zooms);
    return state;
}

const TrackingProjection& projection() {
    // The text is shown in the first panel, the one both zooms enlarge one after the other.
    static const TrackingCanvasState target = smartCanvas();
    static const TrackingProjection value =
        TrackingReprojection::projection(canvas(), target, {0.3, 0.4}, 0, std::nullopt,
                                         target.plan->stackedLayout->smart->panels.front().id);
    return value;
}

void projectedBoxes(benchmark::State& state) {
    const TrackingProjection& p = projection();
    const QRectF box(0.28, 0.38, 0.04, 0.04);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize(p.box(box, i / 30.0));
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(projectedBoxes)->Unit(benchmark::kMillisecond);

void canvasPlanes(benchmark::State& state) {
    const TrackingProjection& p = projection();
    for (auto _ : state)
        for (int i = 0; i < frames; ++i) {
            benchmark::DoNotOptimize(TrackingReprojection::planes(p.anchor, i / 30.0));
            benchmark::DoNotOptimize(TrackingReprojection::planes(p.target, i / 30.0));
        }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(canvasPlanes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

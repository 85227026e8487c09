// The export asks where a projected text is drawn once per frame stamp, and the preview asks
// every visible text on every frame, so one drawn centre must stay a small multiple of the
// plain tracked centre. The case: a 10-minute text tracked with 300,000 samples (one every
// 2 ms, jittery, every 5000th unsure, so that smoothing runs its full window), 50 keys and 20
// repair ranges of 2 s; 18,000 frame stamps at 30 fps.
//   exportedCenterCrop    what the export does for one text: a VideoTextDrawnPath made from
//                         the text (its copy and the stretches of all 300,000 samples), then
//                         its projectedCenter at every stamp through a whole-frame to 9:16
//                         tracking-crop projection: display smoothing of the two bracketing
//                         samples (with the text's boundary test), the key correction, the
//                         raw region and the projected point
//   exportedCenterSmart   the same through a 6-panel smart layout whose text panel two zooms
//                         enlarge (the second tilted)
//   projectedCenterCrop,  VideoTextOverlay::projectedCenter asked on its own at every stamp,
//   projectedCenterSmart  as a caller does for a few instants: each smoothing walks the track
//   presentedCenter       VideoTextOverlay::center without a projection, as the preview asks
//                         each frame: smoothing and keys
//   automaticCenter       the floor: trackingAutomaticCenter at the same stamps, without
//                         smoothing, keys or projection
// Each reports the time of all 18,000 stamps. Target: exportedCenterCrop at most 40 ms on one
// core and at most 4 × automaticCenter. Run pinned to one core (taskset -c 0).

#include "reframe/VerticalReframe.h"
#include "text/VideoTextDrawnPath.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoAutoZoom.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int stamps = 18000;
constexpr int sampleCount = 300000;

TrackingCanvasState canvas(std::optional<VerticalReframe> plan = std::nullopt) {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    state.plan = std::move(plan);
    return state;
}

CowVector<ReframeSample> path(int count, double phase, double jitter) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    std::vector<ReframeSample> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = length * i / (count - 1);
        samples.push_back({t, 0.3 + 0.05 * std::sin(t * 0.05 + phase) + noise(random),
                           0.4 + 0.05 * std::cos(t * 0.03 + phase) + noise(random), i % 5000 != 0,
                           std::nullopt});
    }
    return samples;
}

VerticalReframe cropPlan() {
    VerticalReframe plan;
    plan.start = 0;
    plan.end = length;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.2, 0.3, 0.2, 0.2};
    plan.outputWidth = 1080;
    plan.samples = path(18000, 0, 0);
    return plan;
}

VerticalReframe smartPlan() {
    std::vector<SmartPanel> panels;
    for (int i = 0; i < 6; ++i) {
        SmartPanel panel;
        panel.source = {0.1 + 0.1 * (i % 3), 0.1, 0.4, 0.6};
        panel.destination = {0.5 * (i % 2), (i / 2) / 3.0, 0.5, 1 / 3.0};
        panel.samples = path(18000, i, 0);
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::make(panels);
    return VerticalReframe::stacked(0, length, 1920, 1080, 1080, layout);
}

TrackingCanvasState zoomedSmartCanvas() {
    TrackingCanvasState state = canvas(smartPlan());
    const QUuid panel = state.plan->stackedLayout->smart->panels.front().id;
    std::vector<VideoAutoZoom> zooms;
    for (int i = 0; i < 2; ++i) {
        VideoAutoZoom zoom;
        zoom.start = 100 + 200 * i;
        zoom.end = 300 + 200 * i;
        zoom.scale = 1.8;
        zoom.scope = VideoAutoZoomScope::panel;
        zoom.panelID = panel;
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

VideoTextOverlay trackedText() {
    VideoTextOverlay text;
    text.start = 0;
    text.end = length;
    text.centerX = 0.3;
    text.centerY = 0.45;
    text.trackingBox = SubjectBox{0.25, 0.35, 0.1, 0.1};
    text.trackingSamples = path(sampleCount, 0, 0.002);
    std::vector<TextTrackingKey> keys;
    for (int i = 0; i < 50; ++i) {
        TextTrackingKey key;
        key.time = 6 + 12 * i;
        key.automaticCenter = text.trackingAutomaticCenter(key.time);
        key.box = {0.26, 0.36, 0.1, 0.1};
        key.incomingOffset = {0.005, 0};
        key.incomingBox = {0, 0, 0.1, 0.1};
        key.overridesVerifiedPath = i % 2 == 0;
        keys.push_back(key);
    }
    text.trackingKeys = CowVector<TextTrackingKey>(keys);
    for (int i = 0; i < 20; ++i)
        text.trackingRepairs.push_back({15 + 30.0 * i, 17 + 30.0 * i});
    return text;
}

VideoTextOverlay projectedText(const TrackingCanvasState& target,
                               std::optional<QUuid> panel = std::nullopt) {
    VideoTextOverlay text = trackedText();
    text.trackingProjection = TrackingReprojection::projection(
        canvas(), target, {0.3, 0.4}, 0, std::nullopt, panel, std::nullopt, true);
    return text;
}

void exportedCenterCrop(benchmark::State& state) {
    const VideoTextOverlay text = projectedText(canvas(cropPlan()));
    for (auto _ : state) {
        const VideoTextDrawnPath path(text);
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(path.projectedCenter(i / 30.0));
    }
}
BENCHMARK(exportedCenterCrop)->Unit(benchmark::kMillisecond);

void exportedCenterSmart(benchmark::State& state) {
    const TrackingCanvasState target = zoomedSmartCanvas();
    const VideoTextOverlay text =
        projectedText(target, target.plan->stackedLayout->smart->panels.front().id);
    for (auto _ : state) {
        const VideoTextDrawnPath path(text);
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(path.projectedCenter(i / 30.0));
    }
}
BENCHMARK(exportedCenterSmart)->Unit(benchmark::kMillisecond);

void projectedCenterCrop(benchmark::State& state) {
    const VideoTextOverlay text = projectedText(canvas(cropPlan()));
    for (auto _ : state)
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(text.projectedCenter(i / 30.0));
}
BENCHMARK(projectedCenterCrop)->Unit(benchmark::kMillisecond);

void projectedCenterSmart(benchmark::State& state) {
    const TrackingCanvasState target = zoomedSmartCanvas();
    const VideoTextOverlay text =
        projectedText(target, target.plan->stackedLayout->smart->panels.front().id);
    for (auto _ : state)
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(text.projectedCenter(i / 30.0));
}
BENCHMARK(projectedCenterSmart)->Unit(benchmark::kMillisecond);

void presentedCenter(benchmark::State& state) {
    const VideoTextOverlay text = trackedText();
    for (auto _ : state)
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(text.center(i / 30.0));
}
BENCHMARK(presentedCenter)->Unit(benchmark::kMillisecond);

void automaticCenter(benchmark::State& state) {
    const VideoTextOverlay text = projectedText(canvas(cropPlan()));
    for (auto _ : state)
        for (int i = 0; i < stamps; ++i)
            benchmark::DoNotOptimize(text.trackingAutomaticCenter(i / 30.0));
}
BENCHMARK(automaticCenter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// A repaired stretch is spliced into a text's stored path on the GUI thread when its tracking
// job ends, so the splice must stay a small multiple of copying the path once. The case: a
// 10-minute text tracked with 300,000 samples (one every 2 ms, jittery, every 5000th unsure),
// 100 manual keys and 50 repair ranges of 2 s; a repair of 2 s up to the next key, with
// 61 new samples (30 a second) and a projection from the whole frame into a 9:16 tracking crop,
// so that every new position is carried back into the stored canvas.
//   merging       EditorTextTrackingRepair::merging: the checks of the text (all samples, keys
//                 and ranges) and of the new samples, the key at the repair start, the spliced
//                 sample list (the old samples before and after copied around the new stretch)
//                 and the validation of the result
//   copySamples   the floor: the 300,000 samples copied once into a new list
// Both report the time of one pass. Target: merging at most 30 ms on one core and at most
// 3 × copySamples. Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1).

#include "reframe/VerticalReframe.h"
#include "text/EditorTextTrackingRepair.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingReprojection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int sampleCount = 300000;
constexpr int keyCount = 100;
constexpr int repairCount = 50;
constexpr double repairStart = 301; // up to the key at 303 s
constexpr double repairLength = 2;

TrackingCanvasState wholeFrame() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = 3840;
    canvas.sourceHeight = 2160;
    return canvas;
}

// A 9:16 crop following a subject across the source.
TrackingCanvasState trackingCrop() {
    TrackingCanvasState canvas = wholeFrame();
    VerticalReframe plan;
    plan.start = 0;
    plan.end = length;
    plan.sourceWidth = 3840;
    plan.sourceHeight = 2160;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.outputWidth = 1080;
    std::vector<ReframeSample> samples;
    for (int i = 0; i <= 600; ++i)
        samples.push_back({double(i), 0.5 + 0.05 * std::sin(i * 0.01), 0.5, true, std::nullopt});
    plan.samples = CowVector<ReframeSample>(std::move(samples));
    canvas.plan = std::move(plan);
    return canvas;
}

VideoTextOverlay trackedText() {
    VideoTextOverlay text;
    text.start = 0;
    text.end = length;
    text.trackingBox = SubjectBox{0.45, 0.45, 0.1, 0.1};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    std::vector<ReframeSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = length * i / sampleCount;
        samples.push_back({t, 0.5 + 0.02 * std::sin(t * 0.1) + jitter(random),
                           0.5 + 0.02 * std::cos(t * 0.07) + jitter(random), i % 5000 != 4999,
                           std::nullopt});
    }
    text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    std::vector<TextTrackingKey> keys;
    for (int k = 0; k < keyCount; ++k) {
        TextTrackingKey key;
        key.time = 3 + k * 6;
        key.box = {0.44, 0.46, 0.1, 0.1};
        key.automaticCenter = {0.5, 0.5};
        key.incomingOffset = {0.001 * (k % 5), -0.001 * (k % 3)};
        key.incomingBox = {0, 0, 0.1, 0.1};
        keys.push_back(key);
    }
    text.trackingKeys = CowVector<TextTrackingKey>(std::move(keys));
    for (int r = 0; r < repairCount; ++r)
        text.trackingRepairs.push_back({4 + r * 12.0, 6 + r * 12.0});
    text.trackingProjection = TrackingProjection::make(wholeFrame(), trackingCrop());
    return text;
}

std::vector<ReframeSample> newStretch() {
    std::vector<ReframeSample> samples;
    for (int i = 0; i <= 60; ++i)
        samples.push_back(
            {repairStart + i * repairLength / 60, 0.5 + 0.001 * i, 0.5, true, std::nullopt});
    return samples;
}

void merging(benchmark::State& state) {
    const VideoTextOverlay text = trackedText();
    if (!text.isValid()) {
        state.SkipWithError("the text is not valid");
        return;
    }
    const std::vector<ReframeSample> samples = newStretch();
    const TextTrackingRepairRange range{repairStart, repairStart + repairLength};
    const SubjectBox seed{0.45, 0.45, 0.1, 0.1};
    for (auto _ : state) {
        VideoTextOverlay merged = EditorTextTrackingRepair::merging(text, samples, range, seed);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(merging)->Unit(benchmark::kMillisecond);

void copySamples(benchmark::State& state) {
    const VideoTextOverlay text = trackedText();
    for (auto _ : state) {
        std::vector<ReframeSample> copy = text.trackingSamples->vector();
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copySamples)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

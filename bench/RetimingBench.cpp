// Every step of a trim drag on the main track re-times the whole project from the gesture's
// baseline on the GUI thread, so one step has to fit in a frame of a 60 Hz drag (16 ms, one
// core). These measure one step on a heavy fragment over the whole of a 60-span main track
// (10 s a span): a 9:16 plan of 300,000 tracked samples, 128 tracked texts of 1,000 samples and
// 1,000 blur regions of 100 samples, through a trim that shortens span 30 by 1 s.
//   retimingThroughATrim    BaseTimelineRetiming::clip of the fragment plus ::selection of the
//                           same value (what the edit path runs for a fragment and for the
//                           working selection); the trim leaves two pieces, so every list is
//                           rebuilt twice
//   retimingUnmovedFragment the same fragment through a split that moves nothing: the shortcut
//                           that hands the fragment back with its storage shared
//   copyingTheFragment      a copy of the fragment value: the floor of any step that returns
//                           the fragment (lists share their storage)
//   deepCopyingTheFragment  the fragment with every list and sample list written anew: what a
//                           re-timing that keeps all material must at least write
// Run pinned to one core (taskset -c 0) and compare the CPU times.

#include "document/BaseTimelineRetimingClip.h"

#include "BenchTimeline.h"
#include "reframe/VerticalReframe.h"
#include <benchmark/benchmark.h>

#include <vector>

using namespace morvane;

namespace {

constexpr int spanCount = 60;
constexpr double spanLength = 10;
constexpr double length = spanCount * spanLength;

BaseTimeline mainTrack() {
    return bench::cutTrack(spanCount, spanLength);
}

using bench::path;

ClipSegment heavyFragment() {
    ClipSegment clip;
    clip.start = 0;
    clip.end = length;
    VerticalReframe plan;
    plan.start = 0;
    plan.end = length;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.samples = path(0, length, 300000);
    clip.verticalReframe = plan;

    std::vector<VideoTextOverlay> texts;
    for (int i = 0; i < 128; ++i) {
        VideoTextOverlay text;
        text.start = i * 4.5;
        text.end = text.start + 40;
        text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
        text.trackingSamples = path(text.start, text.end, 1000);
        texts.push_back(std::move(text));
    }
    clip.videoTexts = texts;

    std::vector<VideoBlurRegion> regions;
    for (int i = 0; i < 1000; ++i) {
        VideoBlurRegion region;
        region.start = i * 0.59;
        region.end = region.start + 8;
        region.box = {0.1, 0.1, 0.2, 0.2};
        region.samples = path(region.start, region.end, 100);
        regions.push_back(std::move(region));
    }
    clip.blurRegions = regions;
    return clip;
}

template <class T> CowVector<T> fresh(const CowVector<T>& list) {
    return std::vector<T>(list.vector());
}

ClipSegment deepCopy(const ClipSegment& clip) {
    ClipSegment copy = clip;
    copy.verticalReframe.mutate().samples = fresh(clip.verticalReframe->samples);
    copy.videoTexts = fresh(clip.videoTexts);
    for (VideoTextOverlay& text : copy.videoTexts.mutate())
        text.trackingSamples = fresh(*text.trackingSamples);
    copy.blurRegions = fresh(clip.blurRegions);
    for (VideoBlurRegion& region : copy.blurRegions.mutate())
        region.samples = fresh(*region.samples);
    return copy;
}

const ClipSegment& fragment() {
    static const ClipSegment value = heavyFragment();
    return value;
}

void retimingThroughATrim(benchmark::State& state) {
    const BaseTimeline track = mainTrack();
    const BaseTimelineSpan& span = track.spans[30];
    const BaseTimelineEdit edit =
        *track.trimming(span.id, span.sourceStart, span.sourceEnd - 1, 0.001);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BaseTimelineRetiming::clip(fragment(), edit));
        benchmark::DoNotOptimize(BaseTimelineRetiming::selection(fragment(), edit));
    }
}
BENCHMARK(retimingThroughATrim)->Unit(benchmark::kMillisecond);

void retimingUnmovedFragment(benchmark::State& state) {
    const BaseTimelineEdit edit = *mainTrack().splitting(length / 2 + 1, 0.001);
    for (auto _ : state)
        benchmark::DoNotOptimize(BaseTimelineRetiming::clip(fragment(), edit));
}
BENCHMARK(retimingUnmovedFragment)->Unit(benchmark::kMillisecond);

void copyingTheFragment(benchmark::State& state) {
    for (auto _ : state) {
        ClipSegment copy = fragment();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyingTheFragment)->Unit(benchmark::kMillisecond);

void deepCopyingTheFragment(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(deepCopy(fragment()));
}
BENCHMARK(deepCopyingTheFragment)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Edits of the main track run at every drag step of the timeline: each one validates the
// timeline, lays it out and builds the new one with its time maps. These measure that on a
// timeline of 1,000 spans.
//
// After every change of the timeline the editor also moves every timed element through the
// edit and places the source's key frames on the display axis. Those two run at 500 … 8,000
// spans, so that the growth per doubling shows:
//   mappingTimesThroughAnEdit/N   making an edit of N pieces kept in shuffled order from its
//                                 maps, then moving N old times through it (half in kept
//                                 material, half in removed gaps)
//   placingKeyframes/K/S          K source key frames over S spans that play 0.8 s of every
//                                 second of the source in shuffled order (a timeline holds at
//                                 most 4,096 spans, so S stays below that)

#include "document/DocumentRules.h"
#include "timeline/BaseTimeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using namespace morvane;

namespace {

BaseTimeline thousandSpans() {
    std::vector<BaseTimelineSpan> spans;
    for (int i = 0; i < 1000; ++i)
        spans.push_back(
            {QUuid::createUuid(), i * 1.0, i + 1.0, false, std::nullopt,
             i % 10 == 0 ? std::optional<QString>(QStringLiteral("Сцена")) : std::nullopt});
    return {1000, CowVector<BaseTimelineSpan>(std::move(spans))};
}

void removing(benchmark::State& state) {
    const BaseTimeline timeline = thousandSpans();
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline.removing(499.5, 500.5));
}
BENCHMARK(removing);

void trimming(benchmark::State& state) {
    const BaseTimeline timeline = thousandSpans();
    const QUuid id = timeline.spans[500].id;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline.trimming(id, 500.25, 501));
}
BENCHMARK(trimming);

void keepingRanges(benchmark::State& state) {
    const BaseTimeline timeline = thousandSpans();
    // A transcript cut: every other second kept.
    std::vector<BaseTimelineRange> ranges;
    for (int i = 0; i < 1000; i += 2)
        ranges.push_back({i + 0.1, i + 0.9});
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline.replacing(ranges));
}
BENCHMARK(keepingRanges);

void mappingEveryTimeThroughAnEdit(benchmark::State& state) {
    const BaseTimelineEdit edit = *thousandSpans().removing(499.5, 500.5);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 1000; ++i)
            sum += edit.mappedTime(i + 0.5, false);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(mappingEveryTimeThroughAnEdit);

// Second i of the source, 0.8 s long, placed at a shuffled position of the new timeline.
std::vector<int> shuffledOrder(int count) {
    std::vector<int> order(std::size_t(count), 0);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

// The two timelines and the maps of an edit; the edit itself is made in the timed loop.
struct Cut {
    BaseTimeline before;
    BaseTimeline after;
    std::vector<BaseTimelineTimeMap> maps;
};

Cut shuffledCut(int pieces) {
    std::vector<BaseTimelineSpan> before;
    std::vector<BaseTimelineSpan> after;
    std::vector<BaseTimelineTimeMap> maps;
    for (int i = 0; i < pieces; ++i)
        before.push_back({QUuid::createUuid(), i * 1.0, i + 1.0});
    double position = 0;
    for (int i : shuffledOrder(pieces)) {
        const QUuid id = QUuid::createUuid();
        after.push_back({id, i * 1.0, i + 0.8});
        maps.push_back({before[std::size_t(i)].id, id, i * 1.0, i + 0.8, position, position + 0.8});
        position += 0.8;
    }
    return {{double(pieces), CowVector<BaseTimelineSpan>(std::move(before))},
            {double(pieces), CowVector<BaseTimelineSpan>(std::move(after))},
            std::move(maps)};
}

void mappingTimesThroughAnEdit(benchmark::State& state) {
    const int pieces = int(state.range(0));
    const Cut cut = shuffledCut(pieces);
    std::vector<double> times;
    for (int i = 0; i < pieces; ++i)
        times.push_back(i + (i % 2 ? 0.9 : 0.4));
    for (auto _ : state) {
        const BaseTimelineEdit edit{cut.before, cut.after, cut.maps};
        double sum = 0;
        for (double t : times)
            sum += edit.mappedTime(t, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(pieces);
}
BENCHMARK(mappingTimesThroughAnEdit)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void placingKeyframes(benchmark::State& state) {
    const int keyframes = int(state.range(0));
    const int spanCount = int(state.range(1));
    std::vector<BaseTimelineSpan> spans;
    for (int i : shuffledOrder(spanCount))
        spans.push_back({QUuid::createUuid(), i * 1.0, i + 0.8});
    const std::optional<BaseTimeline> timeline =
        BaseTimeline{double(spanCount), CowVector<BaseTimelineSpan>(std::move(spans))};
    std::vector<double> sourceKeyframes;
    for (int k = 0; k < keyframes; ++k)
        sourceKeyframes.push_back(double(k) * spanCount / keyframes);
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentRules::displayKeyframes(sourceKeyframes, timeline));
}
BENCHMARK(placingKeyframes)
    ->Args({500, 125})
    ->Args({1000, 250})
    ->Args({2000, 500})
    ->Args({4000, 1000})
    ->Args({8000, 2000})
    ->Args({1000, 1000})
    ->Args({4000, 4000})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

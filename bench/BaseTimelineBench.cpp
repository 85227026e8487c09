// Edits of the main track run at every drag step of the timeline: each one validates the
// timeline, lays it out and builds the new one with its time maps. These measure that on a
// timeline of 1,000 spans.

#include "timeline/BaseTimeline.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();

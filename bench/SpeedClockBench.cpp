// The speed clock is read for every frame the preview or an export draws, and the editor's
// object clocks build a render context whenever an overlay redraws, so its look-ups must stay
// close to the cheapest map there is: a plain linear-interpolation table. These measure a clock
// of 128 effects with 3 s smooth entry and exit ramps (plateaus at 0.5× to 4×) over a two-hour
// timeline, the most a fragment may hold:
//   building                 VideoSpeedClock(duration, effects): breakpoints, adaptive
//                            quadrature of every ramp (target ≤ 20 ms)
//   outputTime / sourceTime  10^6 random times through the clock: a piece search and one
//                            16-point panel; the inverse adds Newton steps (targets ≤ 3× and
//                            ≤ 10× the table)
//   tableOutput / tableSource  the same 10^6 times through a linear-interpolation table of the
//                            clock's own mappingSamples at 1/60 s: one binary search and one
//                            interpolation, the floor of any retimed map
//   objectTimes              VideoSpeedRenderContext::objectTimes for 500 objects of which 50
//                            are excluded, on a context built once (target ≤ 50 µs a call)
//   renderContext            building that context: grouping, anchors and 50 object clocks
//                            (what the editor does per objectPreviewTimes call)
// Every look-up benchmark reads the same pre-drawn times; their cost is per 10^6 calls. Run
// pinned: taskset -c 0 for one core, taskset -c 0,1 for two.

#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedRenderContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace morvane;

namespace {

constexpr double timeline = 7200;
constexpr int effectCount = 128;
constexpr int lookups = 1'000'000;

std::vector<VideoSpeedEffect> effects() {
    std::vector<VideoSpeedEffect> list;
    const double spacing = timeline / effectCount;
    for (int i = 0; i < effectCount; ++i) {
        VideoSpeedEffect e;
        e.start = i * spacing + 5;
        e.end = e.start + 30;
        e.rate = i % 2 ? 0.5 + i % 4 : 4.0 - i % 3;
        e.entryRate = 1;
        e.exitRate = 1;
        e.rampIn = 3;
        e.rampOut = 3;
        e.entryCurve = VideoSpeedCurve::smooth;
        e.exitCurve = VideoSpeedCurve::smooth;
        list.push_back(e);
    }
    return list;
}

const VideoSpeedClock& clock() {
    static const VideoSpeedClock made(timeline, effects());
    return made;
}

std::vector<double> randomTimes(double length) {
    std::mt19937_64 random(7200);
    std::uniform_real_distribution<double> time(0, length);
    std::vector<double> times(lookups);
    for (double& t : times)
        t = time(random);
    return times;
}

// A linear-interpolation table over matched (source, output) samples.
class Table {
public:
    explicit Table(const std::vector<VideoSpeedClock::Sample>& samples) {
        for (const auto& s : samples) {
            sources.push_back(s.source);
            outputs.push_back(s.output);
        }
    }
    double output(double source) const { return lookup(sources, outputs, source); }
    double source(double output) const { return lookup(outputs, sources, output); }

private:
    static double lookup(const std::vector<double>& from, const std::vector<double>& to, double x) {
        const auto upper = std::upper_bound(from.begin(), from.end(), x);
        const std::size_t i = std::clamp<std::size_t>(upper - from.begin(), 1, from.size() - 1);
        const double share = (x - from[i - 1]) / (from[i] - from[i - 1]);
        return to[i - 1] + (to[i] - to[i - 1]) * share;
    }

    std::vector<double> sources;
    std::vector<double> outputs;
};

const Table& table() {
    static const Table made(*clock().mappingSamples(1.0 / 60, 1 << 22));
    return made;
}

template <class Map>
void lookUp(benchmark::State& state, const std::vector<double>& times, Map map) {
    for (auto _ : state)
        for (const double t : times)
            benchmark::DoNotOptimize(map(t));
    state.SetItemsProcessed(state.iterations() * lookups);
}

void building(benchmark::State& state) {
    const std::vector<VideoSpeedEffect> list = effects();
    for (auto _ : state) {
        const VideoSpeedClock made(timeline, list);
        benchmark::DoNotOptimize(made.outputDuration());
    }
    state.counters["pieces"] = double(clock().pieces().size());
    state.counters["samples"] = double(clock().mappingSamples(1.0 / 60, 1 << 22)->size());
}

void outputTime(benchmark::State& state) {
    static const std::vector<double> times = randomTimes(timeline);
    lookUp(state, times, [](double t) { return clock().outputTime(t); });
}

void tableOutput(benchmark::State& state) {
    static const std::vector<double> times = randomTimes(timeline);
    lookUp(state, times, [](double t) { return table().output(t); });
}

void sourceTime(benchmark::State& state) {
    static const std::vector<double> times = randomTimes(clock().outputDuration());
    lookUp(state, times, [](double t) { return clock().sourceTime(t); });
}

void tableSource(benchmark::State& state) {
    static const std::vector<double> times = randomTimes(clock().outputDuration());
    lookUp(state, times, [](double t) { return table().source(t); });
}

// 500 objects spread over the timeline: every tenth one excluded by the effect it starts in,
// a third of the media overlays in webcam groups of four.
std::vector<VideoSpeedRenderContext::TimedObject> objects(std::vector<VideoSpeedEffect>& list) {
    std::vector<VideoSpeedRenderContext::TimedObject> made;
    std::vector<QUuid> groups(20);
    for (QUuid& group : groups)
        group = QUuid::createUuid();
    for (int i = 0; i < 500; ++i) {
        const int rank = i / 100;
        const QUuid id = QUuid::createUuid();
        const QUuid key = rank == 0 && i % 3 == 0 ? groups[std::size_t(i / 4 % 20)] : id;
        const double start = i * timeline / 500;
        made.push_back({id, key, start, rank});
        if (i % 10 == 0)
            list[std::size_t(i * effectCount / 500)].excludedObjectIDs.insert(id);
    }
    return made;
}

struct Fragment {
    Fragment() {
        std::vector<VideoSpeedEffect> list = effects();
        timed = objects(list);
        main = VideoSpeedClock(timeline, list);
    }
    std::vector<VideoSpeedRenderContext::TimedObject> timed;
    std::optional<VideoSpeedClock> main;
};

const Fragment& fragment() {
    static const Fragment made;
    return made;
}

void objectTimes(benchmark::State& state) {
    const VideoSpeedRenderContext context(fragment().main, fragment().timed);
    std::mt19937_64 random(500);
    std::uniform_real_distribution<double> time(0, timeline);
    for (auto _ : state)
        benchmark::DoNotOptimize(context.objectTimes(time(random)));
    state.counters["excluded"] = double(fragment().main->excludedObjectIDs().size());
    state.counters["clocks"] = double(context.objectClockCount());
}

void renderContext(benchmark::State& state) {
    for (auto _ : state) {
        const VideoSpeedRenderContext context(fragment().main, fragment().timed);
        benchmark::DoNotOptimize(context.objectClockCount());
    }
}

} // namespace

BENCHMARK(building)->Unit(benchmark::kMillisecond);
BENCHMARK(outputTime)->Unit(benchmark::kMillisecond);
BENCHMARK(tableOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(sourceTime)->Unit(benchmark::kMillisecond);
BENCHMARK(tableSource)->Unit(benchmark::kMillisecond);
BENCHMARK(objectTimes)->Unit(benchmark::kMicrosecond);
BENCHMARK(renderContext)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

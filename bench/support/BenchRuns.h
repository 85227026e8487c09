#pragma once

#include "BenchFfmpeg.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace morvane::bench {

// The wall-clock seconds of whole runs by name, for benchmarks that set a run of ours against a
// run of a program on the same input and report the ratio of their medians.
class Runs {
public:
    // Times each iteration of `state` as one call of `work`, which tells whether it succeeded.
    template <class Work> void time(benchmark::State& state, const std::string& name, Work work) {
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            if (!work()) {
                state.SkipWithError("the run failed");
                return;
            }
            const double elapsed = double(clock.nsecsElapsed()) / 1e9;
            seconds[name].push_back(elapsed);
            state.counters["seconds"] = elapsed;
        }
    }

    // Registers the benchmark `name`: `iterations` runs of `work` timed by time(), in real time
    // and milliseconds.
    template <class Work> void add(const std::string& name, int iterations, Work work) {
        benchmark::RegisterBenchmark(
            name.c_str(), [this, name, work](benchmark::State& state) { time(state, name, work); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->UseRealTime();
    }

    double median(const std::string& name) const {
        const auto runs = seconds.find(name);
        return runs == seconds.end() ? 0 : bench::median(runs->second);
    }

    // Prints "what: ours A, ffmpeg B, ratio R" and the target, in seconds or milliseconds, when
    // both were measured.
    void printRatio(const std::string& ours, const std::string& theirs, const char* what,
                    const char* target, bool milliseconds = false) const {
        const double a = median(ours);
        const double b = median(theirs);
        if (a <= 0 || b <= 0)
            return;
        if (milliseconds)
            std::printf("%s: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f%s\n", what, a * 1000,
                        b * 1000, a / b, target);
        else
            std::printf("%s: ours %.2f s, ffmpeg %.2f s, ratio %.2f%s\n", what, a, b, a / b,
                        target);
    }

private:
    std::map<std::string, std::vector<double>> seconds;
};

} // namespace morvane::bench

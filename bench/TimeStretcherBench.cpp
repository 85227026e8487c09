// The player stretches every sped-up or slowed sound on its decode thread, so the stretcher has to
// run well under real time on one of two cores at every speed, 16x the hardest (16 s of input for
// each second heard). Each case feeds 10 s of 48 kHz stereo (a 1 kHz tone under noise, so the
// spectral work is not trivial) through one TimeStretcher in blocks of 1024 frames, retrieving the
// output after each block, and finishes it: the whole of the player's per-block stretching work,
// without decoding or mixing. Counters:
//   cpu_per_output_second   CPU seconds per second of output: the share of one core the preview
//                           needs at that speed (real time needs < 1)
//   cpu_per_input_second    CPU seconds per second of input
// Run pinned to two cores (taskset -c 0,1) and compare the CPU times. The same file built with
// Rubber Band's faster engine instead (the only difference) gave, per second of output, 0.040 /
// 0.014 / 0.066 / 0.56 core-seconds at 0.25x / 1x / 2x / 16x; the finer engine with its short
// window 0.029 / 0.035 / 0.054 / 0.19.

#include "platform/av/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using morvane::av::TimeStretcher;

namespace {

constexpr int rate = 48000;
constexpr std::int64_t inputFrames = 10 * rate;
constexpr std::int64_t block = 1024;

const std::vector<float>& input() {
    static const std::vector<float> samples = [] {
        std::vector<float> made(std::size_t(inputFrames) * 2);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (std::int64_t i = 0; i < inputFrames; ++i) {
            const float tone =
                float(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
            made[std::size_t(2 * i)] = tone + noise(random);
            made[std::size_t(2 * i + 1)] = tone + noise(random);
        }
        return made;
    }();
    return samples;
}

void stretching(benchmark::State& state) {
    const double speed = double(state.range(0)) / 100;
    const std::vector<float>& samples = input();
    std::vector<float> output(std::size_t(inputFrames / speed + 4 * rate) * 2);
    std::int64_t produced = 0;
    for (auto _ : state) {
        TimeStretcher stretcher;
        stretcher.setSpeed(speed);
        produced = 0;
        const auto take = [&] {
            const std::int64_t ready = stretcher.available();
            produced += stretcher.retrieve(output.data() + 2 * produced, ready);
        };
        for (std::int64_t at = 0; at < inputFrames; at += block) {
            stretcher.process(samples.data() + 2 * at, std::min(block, inputFrames - at));
            take();
        }
        stretcher.finish();
        take();
        benchmark::DoNotOptimize(output.data());
    }
    const double seconds = double(produced) / rate;
    state.counters["cpu_per_output_second"] =
        benchmark::Counter(double(state.iterations()) * seconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_per_input_second"] =
        benchmark::Counter(double(state.iterations()) * double(inputFrames) / rate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Speeds in hundredths: 1x, 2x, 16x, and 0.25x for the slowest.
BENCHMARK(stretching)->Arg(25)->Arg(100)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#include "platform/av/FloatResampler.h"
#include "platform/av/MediaError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace morvane::av {
namespace {

// Interleaved noise on the first channel and a 1 kHz sine at 0.5 on the second (when there is
// one), 48 kHz.
std::vector<float> sound(std::int64_t frames, int channels) {
    std::vector<float> samples(std::size_t(frames * channels));
    std::uint32_t state = 104;
    for (std::int64_t i = 0; i < frames; ++i) {
        state = state * 1'664'525u + 1'013'904'223u;
        samples[std::size_t(i * channels)] = float(state >> 8) / float(1 << 24) - 0.5f;
        if (channels == 2)
            samples[std::size_t(i * 2 + 1)] =
                float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48'000));
    }
    return samples;
}

// Everything the resampler gives for `input` fed in blocks of `block` frames, then flushed.
std::vector<float> resampled(const std::vector<float>& input, int channels, int outputRate,
                             std::int64_t block) {
    FloatResampler resampler(channels, 48'000, outputRate);
    std::vector<float> result;
    std::vector<float> chunk;
    const auto frames = std::int64_t(input.size()) / channels;
    for (std::int64_t at = 0; at < frames; at += block) {
        const std::int64_t n = std::min(block, frames - at);
        const std::int64_t got = resampler.convert(input.data() + at * channels, n, chunk);
        result.insert(result.end(), chunk.begin(), chunk.begin() + got * channels);
    }
    const std::int64_t got = resampler.flush(chunk);
    result.insert(result.end(), chunk.begin(), chunk.begin() + got * channels);
    return result;
}

TEST(FloatResampler, BlocksCutAnywhereGiveTheSamplesOfOneBlock) {
    for (const int channels : {1, 2}) {
        for (const int outputRate : {16'000, 44'100}) {
            const std::vector<float> input = sound(48'000, channels);
            const std::vector<float> whole = resampled(input, channels, outputRate, 48'000);
            // All the frames at the new rate, within the resampler's rounding at the end.
            EXPECT_NEAR(double(whole.size()) / channels, outputRate, 2)
                << channels << " " << outputRate;
            for (const std::int64_t block : {1, 441, 4096})
                EXPECT_EQ(resampled(input, channels, outputRate, block), whole)
                    << channels << " channels, " << outputRate << " Hz, blocks of " << block;
        }
    }
}

TEST(FloatResampler, TheChannelsStayApartAndTheToneKeepsItsLevel) {
    const std::vector<float> output = resampled(sound(48'000, 2), 2, 16'000, 4096);
    // Away from the ends: the sine keeps its RMS of 0.3536, the noise its own of 0.2887 less what
    // lay above 8 kHz (two thirds of the band).
    double sine = 0;
    double noise = 0;
    const std::size_t from = 1'000;
    const std::size_t to = 15'000;
    for (std::size_t i = from; i < to; ++i) {
        noise += double(output[2 * i]) * output[2 * i];
        sine += double(output[2 * i + 1]) * output[2 * i + 1];
    }
    EXPECT_NEAR(std::sqrt(sine / double(to - from)), 0.35355, 0.002);
    EXPECT_NEAR(std::sqrt(noise / double(to - from)), 0.2887 * std::sqrt(0.97 / 3), 0.01);
}

TEST(FloatResampler, ImpossibleSettingsAreRefused) {
    EXPECT_THROW(FloatResampler(0, 48'000, 16'000), MediaError);
    EXPECT_THROW(FloatResampler(2, 0, 16'000), MediaError);
}

} // namespace
} // namespace morvane::av

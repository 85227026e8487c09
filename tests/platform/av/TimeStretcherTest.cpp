#include "platform/av/TimeStretcher.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvane::av {
namespace {

constexpr int rate = 48000;

// Interleaved stereo: silence until `toneStart`, then a 1 kHz sine of amplitude 0.5.
std::vector<float> tone(std::int64_t frames, std::int64_t toneStart = 0) {
    std::vector<float> samples(std::size_t(frames) * 2, 0.0f);
    for (std::int64_t i = toneStart; i < frames; ++i) {
        const auto value = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
        samples[std::size_t(2 * i)] = value;
        samples[std::size_t(2 * i + 1)] = value;
    }
    return samples;
}

void drain(TimeStretcher& stretcher, std::vector<float>& output) {
    while (const std::int64_t ready = stretcher.available()) {
        const std::size_t at = output.size();
        output.resize(at + std::size_t(ready) * 2);
        const std::int64_t got = stretcher.retrieve(output.data() + at, ready);
        ASSERT_EQ(got, ready);
    }
}

// Feeds `input` in blocks of `block` frames, taking the output after each block; `speedAt` may
// change the speed before a block (given the input frame it starts at).
std::vector<float> stretch(TimeStretcher& stretcher, const std::vector<float>& input,
                           std::int64_t block, const auto& speedAt) {
    std::vector<float> output;
    const auto frames = std::int64_t(input.size() / 2);
    for (std::int64_t at = 0; at < frames; at += block) {
        speedAt(stretcher, at);
        stretcher.process(input.data() + 2 * at, std::min(block, frames - at));
        drain(stretcher, output);
    }
    stretcher.finish();
    drain(stretcher, output);
    return output;
}

std::vector<float> stretch(double speed, const std::vector<float>& input,
                           std::int64_t block = 1024) {
    TimeStretcher stretcher;
    stretcher.setSpeed(speed);
    return stretch(stretcher, input, block, [](TimeStretcher&, std::int64_t) {});
}

std::int64_t frameCount(const std::vector<float>& samples) {
    return std::int64_t(samples.size() / 2);
}

double rms(const std::vector<float>& samples, std::int64_t first, std::int64_t frames) {
    double sum = 0;
    for (std::int64_t i = first; i < first + frames; ++i)
        sum += double(samples[std::size_t(2 * i)]) * samples[std::size_t(2 * i)];
    return std::sqrt(sum / double(frames));
}

// Where the tone's envelope (RMS over two periods) first reaches half its full level.
std::int64_t toneOnset(const std::vector<float>& samples) {
    constexpr std::int64_t window = 96;
    const double half = 0.5 / std::numbers::sqrt2 / 2;
    for (std::int64_t i = 0; i + window <= frameCount(samples); ++i)
        if (rms(samples, i, window) >= half)
            return i + window / 2;
    return -1;
}

class StretchedToneTest : public ::testing::TestWithParam<double> {};

TEST_P(StretchedToneTest, KeepsThePitchAndScalesTheLength) {
    const double speed = GetParam();
    const std::int64_t inputFrames = 2 * rate;
    const auto output = stretch(speed, tone(inputFrames));

    // The input's end matches the output's end exactly.
    EXPECT_EQ(frameCount(output), std::llround(double(inputFrames) / speed));
    const std::int64_t frames = frameCount(output);
    EXPECT_NEAR(test::dominantFrequency(output, rate, frames / 4, frames / 2), 1000.0, 1.0);
    // The tone holds its level away from the edges: within 1 dB of the input's RMS (0.354).
    const double level =
        20 * std::log10(rms(output, frames / 4, frames / 2) / (0.5 / std::numbers::sqrt2));
    EXPECT_NEAR(level, 0.0, 1.0);
}

TEST_P(StretchedToneTest, PutsAToneStartAtItsTimeDividedByTheSpeed) {
    const double speed = GetParam();
    // Long enough for the output to hold a few of the stretcher's windows after the start.
    const std::int64_t inputFrames = 2 * rate * std::max<std::int64_t>(1, std::llround(speed / 2));
    const std::int64_t toneStart = inputFrames / 4;
    const auto output = stretch(speed, tone(inputFrames, toneStart));
    const double expected = double(toneStart) / speed;
    // The spectral processing smears a start over its window (43 ms of output, 171 ms at 16×).
    EXPECT_NEAR(double(toneOnset(output)), expected, rate * (speed == 1 ? 0.005 : 0.015));
    // Silence before the start stays silent, but for that smear.
    const auto loud = test::firstLoudFrame(output, 0.01f);
    ASSERT_TRUE(loud);
    EXPECT_GT(double(*loud), expected - rate * (speed < 8 ? 0.05 : 0.1));
}

INSTANTIATE_TEST_SUITE_P(Speeds, StretchedToneTest,
                         ::testing::Values(0.25, 0.5, 1.0, 2.0, 4.0, 16.0));

TEST(TimeStretcher, ChangingTheSpeedMidStreamKeepsTheToneWithoutGaps) {
    const auto input = tone(6 * rate);
    TimeStretcher stretcher;
    const auto output = stretch(stretcher, input, 480, [](TimeStretcher& s, std::int64_t at) {
        if (at == 2 * rate - 480 * 10)
            s.setSpeed(2);
        if (at == 4 * rate)
            s.setSpeed(0.5);
    });
    // 1.9 s at 1, 2.1 s at 2, 2 s at 0.5, but for the input Rubber Band held at each change,
    // which goes at the new speed: the end lies where the stretcher's mapping puts it.
    const double expectedFrames = (1.9 + 2.1 / 2 + 2 / 0.5) * rate;
    const double changeError = 3000 * (std::abs(1 - 1 / 2.0) + std::abs(1 / 2.0 - 1 / 0.5));
    EXPECT_NEAR(double(frameCount(output)), expectedFrames, changeError);

    const std::int64_t frames = frameCount(output);
    // The level dips at a change (phase resets) but never drops to silence: 0.05 is 17 dB under
    // the tone's 0.35.
    constexpr std::int64_t window = 240; // 5 ms
    for (std::int64_t at = rate / 20; at + window <= frames - rate / 20; at += window)
        ASSERT_GT(rms(output, at, window), 0.05) << "gap at output frame " << at;
    // Still 1 kHz in each part (at 1, 2 and 0.5).
    for (const double seconds : {1.0, 2.5, 4.0, 5.5})
        EXPECT_NEAR(test::dominantFrequency(output, rate, std::int64_t(seconds * rate), rate / 5),
                    1000.0, 1.0)
            << "at " << seconds << " s of output";
}

struct SpeedChange {
    double from;
    double to;
    std::int64_t block;
};

class SpeedChangeTest : public ::testing::TestWithParam<SpeedChange> {};

TEST_P(SpeedChangeTest, InputPositionMapsTheOutputBackToTheInput) {
    // The speed changes at 1 s of input; a tone starts at 2 s.
    const auto [from, to, block] = GetParam();
    const std::int64_t toneStart = 2 * rate;
    const auto input = tone(3 * rate, toneStart);
    TimeStretcher stretcher;
    stretcher.setSpeed(from);
    std::vector<float> output;
    std::vector<double> positions; // the input position of each retrieved part's first frame
    for (std::int64_t at = 0; at < frameCount(input); at += block) {
        if (at <= rate && at + block > rate)
            stretcher.setSpeed(to);
        stretcher.process(input.data() + 2 * at, std::min(block, frameCount(input) - at));
        while (const std::int64_t ready = std::min<std::int64_t>(stretcher.available(), 480)) {
            positions.resize(std::size_t(frameCount(output)) + std::size_t(ready),
                             std::numeric_limits<double>::quiet_NaN());
            positions[std::size_t(frameCount(output))] = stretcher.inputPosition();
            const std::size_t size = output.size();
            output.resize(size + std::size_t(ready) * 2);
            ASSERT_EQ(stretcher.retrieve(output.data() + size, ready), ready);
        }
    }
    const std::int64_t onset = toneOnset(output);
    ASSERT_GT(onset, 0);
    std::int64_t part = onset;
    while (std::isnan(positions[std::size_t(part)]))
        --part;
    const double mapped = positions[std::size_t(part)] + double(onset - part) * to;
    // Within 21 ms of input, for Rubber Band's hidden change point and the smear of the start.
    EXPECT_NEAR(mapped, double(toneStart), 1000);
}

INSTANTIATE_TEST_SUITE_P(Changes, SpeedChangeTest,
                         ::testing::Values(SpeedChange{1, 2, 480}, SpeedChange{2, 1, 480},
                                           SpeedChange{1, 0.5, 480}, SpeedChange{0.5, 1, 480},
                                           SpeedChange{0.5, 2, 480}, SpeedChange{2, 0.5, 480},
                                           SpeedChange{1, 4, 480}, SpeedChange{1, 2, 1024},
                                           SpeedChange{2, 0.5, 1024}, SpeedChange{0.5, 2, 4096},
                                           SpeedChange{2, 0.5, 4096}));

TEST(TimeStretcher, ResetStartsAsCleanAsANewStretcher) {
    const auto input = tone(rate, rate / 4);
    TimeStretcher fresh;
    fresh.setSpeed(2);
    const auto expected = stretch(fresh, input, 1024, [](TimeStretcher&, std::int64_t) {});

    TimeStretcher used;
    used.setSpeed(0.5);
    const auto before = tone(rate);
    used.process(before.data(), rate);
    std::vector<float> discarded(4096 * 2);
    used.retrieve(discarded.data(), 4096); // leaves sound inside
    used.setSpeed(2);
    used.reset();
    EXPECT_EQ(used.available(), 0);
    EXPECT_DOUBLE_EQ(used.inputPosition(), 0.0);
    const auto again = stretch(used, input, 1024, [](TimeStretcher&, std::int64_t) {});
    ASSERT_EQ(again.size(), expected.size());
    float difference = 0;
    for (std::size_t i = 0; i < again.size(); ++i)
        difference = std::max(difference, std::abs(again[i] - expected[i]));
    EXPECT_LT(difference, 1e-4f);
}

TEST(TimeStretcher, SameChannelsStretchedAsOneGiveTheSamplesOfBoth) {
    // A tone with noise on both channels alike, through a speed change and blocks of odd sizes.
    std::vector<float> input = tone(3 * rate, rate / 3);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < input.size(); i += 2) {
        noise = noise * 1664525u + 1013904223u;
        input[i] += float(noise >> 8) / float(1 << 24) * 0.1f - 0.05f;
        input[i + 1] = input[i];
    }
    const auto changing = [](TimeStretcher& s, std::int64_t at) {
        if (at >= rate && at < rate + 1001)
            s.setSpeed(0.5);
    };
    TimeStretcher both;
    both.setSpeed(2);
    const auto expected = stretch(both, input, 1001, changing);
    TimeStretcher one;
    one.setSpeed(2);
    one.setSameChannels(true);
    const auto again = stretch(one, input, 1001, changing);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(again == expected);

    // After a reset without it, two different channels come out different again; asked for
    // once input has come, it changes nothing.
    std::vector<float> apart = tone(rate);
    for (std::size_t i = 1; i < apart.size(); i += 2)
        apart[i] = -apart[i];
    for (const bool late : {false, true}) {
        one.reset();
        if (!late)
            one.setSameChannels(false);
        const auto output = stretch(one, apart, 1024, [late](TimeStretcher& s, std::int64_t at) {
            if (late && at > 0)
                s.setSameChannels(true);
        });
        ASSERT_GT(frameCount(output), rate / 8);
        double product = 0;
        for (std::int64_t i = rate / 16; i < rate / 8; ++i)
            product += double(output[std::size_t(2 * i)]) * output[std::size_t(2 * i + 1)];
        EXPECT_LT(product, -1.0) << "asked for after input: " << late;
    }
}

TEST(TimeStretcher, RejectsSpeedsOutOfRange) {
    TimeStretcher stretcher;
    for (const double speed : {0.2, 16.5, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(stretcher.setSpeed(speed), std::invalid_argument) << speed;
    EXPECT_EQ(stretcher.speed(), 1.0);
}

} // namespace
} // namespace morvane::av

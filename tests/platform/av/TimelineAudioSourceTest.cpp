#include "platform/av/AudioSource.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace morvane::av {
namespace {

using test::waitUntil;

// A 1 kHz sine of amplitude 0.5 at its timeline time: what it renders follows only the ticks it
// is asked for, so a gap or a repeat in the times shows as a broken tone.
class ToneSource : public AudioSource {
public:
    void render(float* stereo48k, std::int64_t frames, std::int64_t timelineTicks) override {
        const double start = double(timelineTicks) / double(MediaTime::ticksPerSecond);
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = start + double(i) / 48000;
            const float value = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
            stereo48k[i * 2] = value;
            stereo48k[i * 2 + 1] = value;
        }
        std::unique_lock lock(mutex, std::try_to_lock);
        if (lock)
            calls.emplace_back(timelineTicks, frames);
    }

    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
};

double rms(const std::vector<float>& sound, std::int64_t first, std::int64_t count) {
    double sum = 0;
    for (std::int64_t i = first; i < first + count; ++i)
        sum += double(sound[std::size_t(i) * 2]) * sound[std::size_t(i) * 2];
    return std::sqrt(sum / double(count));
}

// Plays the silent picture from 0.5 s at `rate` until the clock passes 2.5 s and returns the
// middle of the sound heard: its frequency and level.
std::pair<double, double> playTone(double rate, ToneSource& source) {
    auto output = std::make_unique<CapturingAudioOutput>();
    CapturingAudioOutput* capture = output.get();
    Player player(std::move(output));
    auto item = PlayerItem::forFile(test::MediaFixtures::noAudio());
    item->setTimelineAudioSource(std::shared_ptr<AudioSource>(&source, [](AudioSource*) {}));
    player.replaceCurrentItem(item);
    EXPECT_TRUE(waitUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); }));
    player.seek(0.5);
    EXPECT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    capture->clear();
    player.setRate(rate);
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() >= 2.5; }));
    player.pause();
    player.replaceCurrentItem(nullptr);
    const std::vector<float> sound = capture->captured();
    const std::int64_t start = test::firstLoudFrame(sound, 0.05f).value_or(0);
    const std::int64_t heard = std::int64_t(sound.size() / 2) - start;
    EXPECT_GT(double(heard), 2.0 / rate * 48000 * 0.9) << rate;
    const std::int64_t middle = start + heard / 4;
    return {test::dominantFrequency(sound, 48000, middle, heard / 2),
            rms(sound, middle, heard / 2)};
}

TEST(TimelineAudioSource, IsHeardOnTheTimelineAndKeepsItsPitchAtDoubleRate) {
    ToneSource normal;
    const auto [frequency, level] = playTone(1, normal);
    EXPECT_NEAR(frequency, 1000, 2);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);
    {
        // Asked from the seek on, block after block with no gap or overlap of timeline time.
        std::lock_guard lock(normal.mutex);
        ASSERT_GT(normal.calls.size(), 10u);
        EXPECT_EQ(normal.calls.front().first, MediaTime::ticks(0.5));
        for (std::size_t i = 1; i < normal.calls.size(); ++i)
            EXPECT_EQ(normal.calls[i].first,
                      normal.calls[i - 1].first + normal.calls[i - 1].second * 1470);
    }

    // At twice the speed the source is read twice as fast and stretched like a track: the tone
    // stays 1 kHz (without the stretcher it would be 2 kHz) at about the same level: the
    // stretcher's phase resets take about 1.2 dB off a steady tone at 2×.
    ToneSource fast;
    const auto [fastFrequency, fastLevel] = playTone(2, fast);
    EXPECT_NEAR(fastFrequency, 1000, 15);
    EXPECT_NEAR(20 * std::log10(fastLevel / level), 0, 2);
}

} // namespace
} // namespace morvane::av

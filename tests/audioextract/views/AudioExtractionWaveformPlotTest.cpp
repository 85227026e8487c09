#include "audioextract/views/AudioExtractionWaveformPlot.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using Plot = AudioExtractionWaveformPlot;

// A waveform of `bins` equal bins at `peak`, RMS half of it, over `duration` seconds.
VideoAudioWaveform flat(double duration, float peak, int bins = 100) {
    VideoAudioWaveform waveform;
    waveform.cacheKey = QStringLiteral("flat-%1").arg(double(peak));
    waveform.duration = duration;
    waveform.sampleRate = 48000;
    waveform.frameCount = std::int64_t(duration * 48000);
    waveform.bins.assign(std::size_t(bins), {peak, peak / 2});
    return waveform;
}

TEST(AudioExtractionWaveformPlot, OneColumnPerWholePointUpTo4096) {
    const std::vector<std::pair<double, int>> cases = {
        {0, 1}, {-5, 1}, {1, 1}, {600, 600}, {600.2, 601}, {4096, 4096}, {5000, 4096}};
    for (const auto& [width, columns] : cases) {
        SCOPED_TRACE(width);
        EXPECT_EQ(Plot::columnCount(width), columns);
    }
}

TEST(AudioExtractionWaveformPlot, QuietStreamsAreAmplifiedAtMostTwentyTimes) {
    VideoAudioWaveform quiet = flat(10, 0.02f);
    const Plot::SamplingKey key{quiet.cacheKey, 10, 50};
    const Plot::Samples samples = Plot::sample(quiet, key);
    EXPECT_DOUBLE_EQ(samples.scale, 0.05);
    ASSERT_EQ(samples.bins.size(), 50u);
    // 70 points high: the half height is 35 − 5; a 0.02 peak reaches 40 % of it.
    const std::vector<Plot::Column> drawn = Plot::columns(samples, key, QSizeF(50, 70));
    ASSERT_EQ(drawn.size(), 50u);
    EXPECT_NEAR(drawn[0].peak, 30 * 0.4, 1e-5);
    EXPECT_NEAR(drawn[0].rms, 30 * 0.2, 1e-5);
    EXPECT_DOUBLE_EQ(drawn[0].x, 0.5);
    EXPECT_DOUBLE_EQ(drawn[49].x, 49.5);

    // A loud stream is scaled to its own loudest peak, wherever that lies.
    VideoAudioWaveform loud = flat(10, 0.2f);
    loud.bins[99] = {0.8f, 0.4f};
    const Plot::Samples scaled = Plot::sample(loud, {loud.cacheKey, 5, 10});
    EXPECT_NEAR(scaled.scale, 0.8, 1e-6);
    const std::vector<Plot::Column> shown = Plot::columns(scaled, scaled.key, QSizeF(10, 70));
    EXPECT_NEAR(shown[0].peak, 30 * 0.25, 1e-5);

    // A level that is not a number fills the half height.
    Plot::Samples odd = samples;
    odd.bins[0].peak = std::numeric_limits<float>::quiet_NaN();
    EXPECT_DOUBLE_EQ(Plot::columns(odd, key, QSizeF(50, 70))[0].peak, 30);
}

TEST(AudioExtractionWaveformPlot, SamplesOfAnotherKeyAreNeverDrawn) {
    const VideoAudioWaveform waveform = flat(10, 0.5f);
    const Plot::SamplingKey key{waveform.cacheKey, 10, 50};
    const Plot::Samples samples = Plot::sample(waveform, key);
    EXPECT_TRUE(Plot::columns(samples, {waveform.cacheKey, 10, 51}, QSizeF(51, 70)).empty());
    EXPECT_TRUE(Plot::columns(samples, {waveform.cacheKey, 9, 50}, QSizeF(50, 70)).empty());
    EXPECT_TRUE(Plot::columns(samples, {QStringLiteral("other"), 10, 50}, QSizeF(50, 70)).empty());
    EXPECT_TRUE(Plot::columns(std::nullopt, key, QSizeF(50, 70)).empty());
}

TEST(AudioExtractionWaveformPlot, ResamplesOffTheGuiThreadForTheCurrentKeyOnly) {
    Plot plot;
    const VideoAudioWaveform first = flat(10, 0.5f);
    plot.show(first, 10, 300);
    ASSERT_TRUE(test::waitUntil([&] { return plot.samples().has_value(); }));
    EXPECT_EQ(plot.samples()->key, (Plot::SamplingKey{first.cacheKey, 10, 300}));
    EXPECT_EQ(plot.samples()->bins.size(), 300u);

    // A resize asks for new columns, and a newer key overtakes a running resampling: only its own
    // result stays.
    const VideoAudioWaveform second = flat(10, 0.25f);
    plot.show(second, 10, 400.5);
    ASSERT_TRUE(
        test::waitUntil([&] { return plot.samples() && plot.samples()->key == plot.key(); }));
    test::runEventsFor(50);
    EXPECT_EQ(plot.samples()->key, (Plot::SamplingKey{second.cacheKey, 10, 401}));

    // Without a waveform, or without a positive duration, the plot is empty at once.
    plot.show(std::nullopt, 10, 400);
    EXPECT_FALSE(plot.samples().has_value());
    plot.show(second, std::numeric_limits<double>::quiet_NaN(), 400);
    EXPECT_FALSE(plot.samples().has_value());
    VideoAudioWaveform broken = second;
    broken.bins.clear();
    plot.show(broken, 10, 400);
    EXPECT_FALSE(plot.samples().has_value());
}

} // namespace
} // namespace morvane

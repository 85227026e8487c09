/*
 * Checks when a waveform counts as valid and how its bins are summarised over a requested stretch
 * of time. One helper fills in the key and the sample rate, so a case states just bins, frames and
 * duration. The invalid cases differ from a good value in one field, and the envelope cases share
 * one waveform of two bins.
 */
#include "audio/VideoAudioWaveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

VideoAudioWaveform waveform(std::vector<VideoAudioWaveform::Bin> bins, std::int64_t frames,
                            double duration) {
    return {QStringLiteral("key"), duration, 48000, frames, std::move(bins)};
}

} // namespace

TEST(VideoAudioWaveform, ValidityLimits) {
    const VideoAudioWaveform good = waveform({{0.5f, 0.25f}}, 10, 1);
    EXPECT_TRUE(good.isValid());
    struct Case {
        const char* name;
        VideoAudioWaveform value;
        bool valid;
    };
    VideoAudioWaveform tooMany = good;
    // One bin above the largest accepted count; 32,768 below is still valid.
    tooMany.bins.assign(32769, {0.5f, 0.25f});
    VideoAudioWaveform most = good;
    most.bins.assign(32768, {0.5f, 0.25f});
    VideoAudioWaveform noKey = good;
    noKey.cacheKey.clear();
    VideoAudioWaveform noFrames = good;
    noFrames.frameCount = 0;
    VideoAudioWaveform noBins = good;
    noBins.bins.clear();
    VideoAudioWaveform nanDuration = good;
    nanDuration.duration = std::nan("");
    // Rounding may lift an rms slightly over its peak: 0.5000005 over 0.5 passes, 0.50001 does
    // not.
    const std::vector<Case> cases{
        {"32,769 bins", tooMany, false},
        {"32,768 bins", most, true},
        {"empty key", noKey, false},
        {"no frames", noFrames, false},
        {"no bins", noBins, false},
        {"duration NaN", nanDuration, false},
        {"rms 0.00001 over peak", waveform({{0.5f, 0.50001f}}, 10, 1), false},
        {"rms 0.0000005 over peak", waveform({{0.5f, 0.5000005f}}, 10, 1), true},
        {"negative peak", waveform({{-0.1f, 0.0f}}, 10, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.isValid(), c.valid) << c.name;
}

TEST(VideoAudioWaveform, EnvelopeColumnsSummariseTheirShareOfFrames) {
    // Two bins of 50 frames each over 1 s.
    const VideoAudioWaveform w = waveform({{0.9f, 0.3f}, {0.6f, 0.4f}}, 100, 1);
    EXPECT_TRUE(w.envelope(0, 1, 4097).empty());
    EXPECT_TRUE(w.envelope(0.5, 0.5, 4).empty());
    EXPECT_TRUE(w.envelope(0, std::numeric_limits<double>::infinity(), 4).empty());

    const auto whole = w.envelope(0, 1, 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FLOAT_EQ(whole[0].peak, 0.9f);
    // Power is averaged, not level: (0.09 + 0.16) / 2 = 0.125, whose root is about 0.354.
    EXPECT_NEAR(whole[0].rms, std::sqrt(0.125), 1e-6);

    // Columns before 0 and after the end are zero; one half over the end counts its inside only.
    const auto outside = w.envelope(-2, 2, 4);
    // Each column is 1 s wide, so column 2 covers exactly the waveform.
    ASSERT_EQ(outside.size(), 4u);
    EXPECT_EQ(outside[0], VideoAudioWaveform::Bin::zero());
    EXPECT_FLOAT_EQ(outside[2].peak, 0.9f);
    EXPECT_EQ(outside[3], VideoAudioWaveform::Bin::zero());
    const auto straddling = w.envelope(0.75, 1.25, 1);
    // Frames 75 to 100 lie in the second bin, so its 0.4 is not diluted by the silence after the
    // end.
    EXPECT_FLOAT_EQ(straddling[0].peak, 0.6f);
    EXPECT_FLOAT_EQ(straddling[0].rms, 0.4f);

    // A range inside one bin gives that bin unchanged.
    EXPECT_EQ(w.bin(0.1, 0.2), (VideoAudioWaveform::Bin{0.9f, 0.3f}));
    EXPECT_EQ(w.bin(0.7, 0.7), VideoAudioWaveform::Bin::zero());
}

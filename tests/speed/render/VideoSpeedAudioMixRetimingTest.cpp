/*
 * Checks how a mix of track volumes is cut to a time range and moved to start at zero. The tests
 * fill an AudioMix on source time, hand it to rebased() with a range and a track filter, and read
 * back settings, volumes or track ids. Times are integer ticks and must match exactly, while
 * volumes get a small tolerance. Refusals go through failureOf(), which turns a thrown Failure
 * into its case.
 */
#include "speed/render/VideoSpeedAudioMixRetiming.h"

#include "platform/av/MediaTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace morvane;
using av::AudioMix;
using av::MediaTime::ticks;
using Case = VideoSpeedAudioMixRetiming::Failure::Case;
using VideoSpeedAudioMixRetiming::nextTick;

namespace {

// Both bounds become ticks before the subtraction, so ranges that share a border in seconds share
// it in ticks too.
av::TimeRange seconds(double start, double end) {
    return {ticks(start), ticks(end) - ticks(start)};
}

AudioMix::Setting segment(double start, double end, float from, float to) {
    return {ticks(start), ticks(end) - ticks(start), from, to};
}

// What it returns when nothing was thrown is also a case that callers expect, so ADD_FAILURE is
// what fails such a test. Other exception types pass through.
Case failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VideoSpeedAudioMixRetiming::Failure& failure) {
        return failure.errorCase();
    }
    ADD_FAILURE() << "no failure";
    return Case::invalidAudio;
}

} // namespace

TEST(VideoSpeedAudioMixRetiming, CutsAndShiftsEachTracksVolumes) {
    struct Row {
        std::string name;
        std::function<void(AudioMix&)> source;
        av::TimeRange range;
        std::vector<AudioMix::Setting> expected;
    };
    // Volumes are set on source time and expected on range time. In the second row the ramp falls
    // from 1 to 0 over 5–15 s: it stands at 0.5 at 10 s and at 0.1 at 14 s, the two ends of the 4
    // s segment.
    const std::vector<Row> rows{
        {"a track without ramps holds 1",
         [](AudioMix& m) { m.setVolume(4, 1, 0); },
         seconds(10, 20),
         {segment(0, 10, 1, 1)}},
        {"a ramp cut at both borders",
         [](AudioMix& m) { m.setVolumeRamp(4, 1, 0, ticks(5), ticks(10)); },
         seconds(10, 14),
         {segment(0, 4, 0.5f, 0.1f)}},
        {"a step starts its volume one tick later",
         [](AudioMix& m) { m.setVolume(4, 0.2f, ticks(12)); },
         seconds(10, 20),
         {segment(0, 2, 1, 1), {ticks(2) + nextTick, ticks(10) - ticks(2) - nextTick, 0.2f, 0.2f}}},
        {"ramps before the range carry their end volume",
         [](AudioMix& m) {
             // Both ramps are over by 4 s, so the range from 10 s holds the last end volume, 0.25.
             m.setVolumeRamp(4, 1, 0.5f, 0, ticks(2));
             m.setVolumeRamp(4, 0.5f, 0.25f, ticks(3), ticks(1));
         },
         seconds(10, 12),
         {segment(0, 2, 0.25f, 0.25f)}},
        {"a ramp cut short by the next setting ends where the mix leaves it",
         [](AudioMix& m) {
             // The ramp stands at 0.8 at 2 s and at 0.5 at 5 s, where the next setting cuts it.
             // That setting starts one tick after 3 s of range time, so its length is 3 s less
             // that tick.
             m.setVolumeRamp(4, 1, 0, 0, ticks(10));
             m.setVolume(4, 0.8f, ticks(5));
         },
         seconds(2, 8),
         {segment(0, 3, 0.8f, 0.5f), {ticks(3) + nextTick, ticks(3) - nextTick, 0.8f, 0.8f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AudioMix source;
        row.source(source);
        const AudioMix result =
            VideoSpeedAudioMixRetiming::rebased(source, row.range, std::nullopt);
        const std::vector<AudioMix::Setting> got = result.settingsOf(4);
        ASSERT_EQ(got.size(), row.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, row.expected[i].start) << i;
            EXPECT_EQ(got[i].duration, row.expected[i].duration) << i;
            EXPECT_NEAR(got[i].from, row.expected[i].from, 1e-6) << i;
            EXPECT_NEAR(got[i].to, row.expected[i].to, 1e-6) << i;
        }
        // What the rebased mix plays at range time x is what the source played at start + x.
        for (double x : {0.0, 0.5, 1.7, 1.999}) {
            const std::int64_t at = ticks(x);
            if (at < row.range.duration) {
                EXPECT_NEAR(result.volume(4, at), source.volume(4, row.range.start + at), 1e-5)
                    << x;
            }
        }
    }
}

TEST(VideoSpeedAudioMixRetiming, RefusesWhatItCannotReproduce) {
    AudioMix one;
    one.setVolume(3, 0.5f, 0);
    EXPECT_EQ(failureOf([&] {
                  VideoSpeedAudioMixRetiming::rebased(one, {0, 0}, {});
              }),
              Case::invalidAudio);
    EXPECT_EQ(failureOf([&] {
                  VideoSpeedAudioMixRetiming::rebased(one, {ticks(2), -5}, {});
              }),
              Case::invalidAudio);
    EXPECT_EQ(failureOf([&] {
                  VideoSpeedAudioMixRetiming::rebased(one, {-1, ticks(1)}, {});
              }),
              Case::invalidAudio);

    AudioMix zero;
    zero.setVolume(0, 0.5f, 0);
    EXPECT_EQ(failureOf([&] { VideoSpeedAudioMixRetiming::rebased(zero, seconds(0, 1), {}); }),
              Case::invalidAudio);

    // 130 tracks are one too many although the filter would leave just one; the 129 left after the
    // removal below pass.
    AudioMix crowded;
    for (int track = 1; track <= 130; ++track)
        crowded.setVolume(track, 1, 0);
    // Counted before the filter.
    EXPECT_EQ(failureOf([&] {
                  VideoSpeedAudioMixRetiming::rebased(crowded, seconds(0, 1), std::set<int>{1});
              }),
              Case::invalidAudio);
    crowded.removeTrack(130);
    EXPECT_NO_THROW(VideoSpeedAudioMixRetiming::rebased(crowded, seconds(0, 1), std::set<int>{1}));
}

TEST(VideoSpeedAudioMixRetiming, TheStepBudgetIsSharedByAllTracks) {
    // 3 × 50,000 steps each take two steps: one track fits, three do not.
    const auto steps = [](AudioMix& mix, int track) {
        // The volumes alternate between 0 and 1, so no setting repeats the one before it. The last
        // falls at tick 499,990, inside the 600,000 ticks asked for below.
        for (int i = 0; i < 50'000; ++i)
            mix.setVolume(track, float(i % 2), std::int64_t(i) * 10);
    };
    AudioMix single;
    steps(single, 1);
    EXPECT_NO_THROW(VideoSpeedAudioMixRetiming::rebased(single, {0, 600'000}, {}));
    AudioMix three;
    for (int track = 1; track <= 3; ++track)
        steps(three, track);
    EXPECT_EQ(failureOf([&] {
                  VideoSpeedAudioMixRetiming::rebased(three, {0, 600'000}, {});
              }),
              Case::tooManySegments);
}

TEST(VideoSpeedAudioMixRetiming, TheTrackFilterKeepsOnlyTheNamedTracks) {
    AudioMix mix;
    mix.setVolume(1, 0.5f, 0);
    mix.setVolume(2, 0.25f, 0);
    // Naming a track the mix lacks gives an empty mix, not a failure.
    EXPECT_EQ(VideoSpeedAudioMixRetiming::rebased(mix, seconds(1, 2), std::set<int>{7}).trackIds(),
              std::vector<int>{});
    EXPECT_EQ(VideoSpeedAudioMixRetiming::rebased(mix, seconds(1, 2), std::set<int>{2}).trackIds(),
              std::vector<int>{2});
    EXPECT_EQ(VideoSpeedAudioMixRetiming::rebased(mix, seconds(1, 2), std::nullopt).trackIds(),
              (std::vector<int>{1, 2}));
}

TEST(VideoSpeedAudioMixRetiming, ACancelledTaskStopsTheWalk) {
    AudioMix mix;
    mix.setVolume(1, 0.5f, 0);
    // Cancelled before the call, so the outcome does not depend on timing.
    const auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(VideoSpeedAudioMixRetiming::rebased(mix, seconds(0, 1), {}, token.get()),
                 CancelledError);
}

/*
 * Checks the clock of a single object that may be exempt from some speed effects. A main clock
 * maps source time to output time, and it hands out object clocks that add the elapsed output time
 * to the object's start, called its anchor here. An object that no effect excludes follows the
 * main clock, and its time is then plain source time. The tests work through small numbers first,
 * then confirm on random times that the two directions of the mapping undo each other.
 */
#include "speed/VideoSpeedObjectClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace morvane;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const QUuid object = QUuid::createUuid();
const QUuid other = QUuid::createUuid();

// The 10 s clock with one effect from 2 to 4 at rate 2 that keeps `object` at normal speed.
VideoSpeedClock speedUpExcluding() {
    VideoSpeedEffect e;
    e.start = 2;
    e.end = 4;
    e.rate = 2;
    e.entryRate = 2;
    e.exitRate = 2;
    e.excludedObjectIDs = {object};
    // The effect splits the 10 s into [0, 2), [2, 4) and [4, 10). The middle piece plays in 1 s,
    // so the output ends at 2 + 1 + 6 = 9.
    return VideoSpeedClock(10, {e});
}

TEST(VideoSpeedObjectClock, AnExcludedObjectKeepsNormalSpeedThroughTheEffect) {
    const VideoSpeedClock main = speedUpExcluding();
    const VideoSpeedObjectClock excluded = main.objectClock(object, std::nullopt, false);
    const VideoSpeedObjectClock follows = main.objectClock(other, std::nullopt, false);

    EXPECT_FALSE(excluded.followsMain());
    EXPECT_EQ(excluded.excluded(), (std::vector<bool>{false, true, false}));
    // The pieces end at 2, 3 and 9 in the object's time: in the excluded one it advances 1 s for 2
    // s of source.
    EXPECT_EQ(excluded.localEnds(), (std::vector<double>{2, 3, 9}));
    EXPECT_EQ(excluded.localTimeAtSource(4, 0), 3);
    // From the anchor at 2 to source 3 the output runs 0.5 s, so the object's time is 2 + 0.5.
    EXPECT_EQ(excluded.localTimeAtSource(3, 2), 2.5);
    // Past the end of the clock time goes on at normal speed: 9 + 2 = 11.
    EXPECT_EQ(excluded.localTimeAtSource(12, 0), 11);
    // Source 4 is output 3.
    EXPECT_EQ(excluded.localTimeAtOutput(3, 0), 3);
    EXPECT_EQ(excluded.sourceTime(3, 0), 4);
    // The excluded object needs the full 5 s of output for its 5 s. One that follows the effect is
    // done after 2 + 1 + 1 = 4 s.
    EXPECT_EQ(excluded.outputRange(0, 5), (VideoSpeedClock::Interval{0, 5}));
    EXPECT_EQ(follows.outputRange(0, 5), (VideoSpeedClock::Interval{0, 4}));
    EXPECT_TRUE(excluded.isNormalOutputRate());
    EXPECT_FALSE(follows.isNormalOutputRate());
    // The clock's own shortcuts give the same.
    EXPECT_EQ(main.objectTimeAtSource(4, 0, object, std::nullopt, false), 3);
    EXPECT_EQ(main.objectTimeAtOutput(3, 0, object, std::nullopt, false), 3);
    EXPECT_EQ(main.objectSourceTime(3, 0, object, std::nullopt, false), 4);
    EXPECT_EQ(main.objectOutputRange(0, 5, object, std::nullopt, false),
              (VideoSpeedClock::Interval{0, 5}));

    // Times that are not finite map to 0.
    EXPECT_EQ(excluded.localTimeAtSource(nan, 0), 0);
    EXPECT_EQ(excluded.localTimeAtSource(3, nan), 0);
    EXPECT_EQ(excluded.localTimeAtOutput(nan, 0), 0);
    EXPECT_EQ(excluded.sourceTime(nan, 0), 0);
    // One bad bound empties the whole range instead of leaving the other in place.
    EXPECT_EQ(excluded.outputRange(0, nan), (VideoSpeedClock::Interval{0, 0}));
}

TEST(VideoSpeedObjectClock, AnObjectNoEffectExcludesFollowsTheMainClock) {
    // The main clock is a temporary that is gone after this statement, so the object clock can't
    // depend on a reference to it.
    const VideoSpeedObjectClock clock = speedUpExcluding().objectClock(other, other, true);
    EXPECT_TRUE(clock.followsMain());
    for (const double start : {0.0, 3.0, 7.5})
        for (const double t : {-1.0, 0.0, 2.5, 3.0, 9.0, 14.0}) {
            EXPECT_EQ(clock.localTimeAtSource(t, start), t);
            EXPECT_EQ(clock.sourceTime(t, start), t);
        }
}

TEST(VideoSpeedObjectClock, SoundAndAudioTracksAreExcludedByTheirOwnSets) {
    VideoSpeedEffect e;
    e.start = 1;
    e.end = 3;
    e.excludedAudioTrackIDs = {other};
    e.excludesPrimaryAudio = true;
    const VideoSpeedClock main(5, {e});
    EXPECT_FALSE(main.objectClock(std::nullopt, other, false).followsMain());
    EXPECT_FALSE(main.objectClock(std::nullopt, std::nullopt, true).followsMain());
    // The ID is listed as an audio track only, so an object with the same ID isn't excluded.
    EXPECT_TRUE(main.objectClock(other, std::nullopt, false).followsMain());
}

TEST(VideoSpeedObjectClock, SourceTimeInvertsLocalTimeOnRampedPieces) {
    VideoSpeedEffect first;
    first.start = 3;
    first.end = 15;
    first.rate = 4;
    first.entryRate = 0.5;
    first.exitRate = 1.5;
    first.rampIn = 2;
    first.rampOut = 3;
    first.excludedObjectIDs = {object};
    // This effect doesn't exclude the object, so its clock has to switch between exempt and
    // following pieces within one timeline.
    VideoSpeedEffect second;
    second.start = 20;
    second.end = 30;
    second.rate = 0.25;
    second.rampIn = 1;
    second.rampOut = 1;
    const VideoSpeedClock main(40, {first, second});
    const VideoSpeedObjectClock clock = main.objectClock(object, std::nullopt, false);
    // The fixed seed repeats the same engine sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(70);
    // The range passes both ends of the 40 s clock, and since the anchor is drawn separately, it
    // may lie after the time being mapped.
    std::uniform_real_distribution<double> time(-2, 44);
    for (int i = 0; i < 2000; ++i) {
        const double t = time(random);
        const double start = time(random);
        const double local = clock.localTimeAtSource(t, start);
        ASSERT_NEAR(clock.sourceTime(local, start), t, 1e-9) << t << " from " << start;
        // The object's time at its anchor is the anchor itself.
        ASSERT_NEAR(clock.localTimeAtSource(start, start), start, 1e-12);
    }
}

} // namespace

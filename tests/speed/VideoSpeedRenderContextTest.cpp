/*
 * Checks the time that each object on screen gets for a rendered frame. The context takes an
 * optional clock and a list of objects with their start, group and rank. It builds object clocks
 * only for excluded objects, and anchors each at the earliest start in its group. A frame's output
 * time is first turned into source time, and that is then turned into the objects' own times,
 * either one by one or as a map. An empty map means that no object departs from source time.
 */
#include "speed/VideoSpeedRenderContext.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

using TimedObject = VideoSpeedRenderContext::TimedObject;

// The look-up ranks of the lists.
enum Rank { media, texts, dynamics, blur, zooms };

// An object without a group is grouped under its own ID, so its anchor is simply its own start.
TimedObject timed(QUuid id, double start, Rank rank, std::optional<QUuid> group = std::nullopt) {
    return {id, group.value_or(id), start, rank};
}

// A 60 s clock with one effect from 2 to 50 at rate 2 that excludes `excluded`.
VideoSpeedClock clockExcluding(std::set<QUuid> excluded) {
    VideoSpeedEffect e;
    e.start = 2;
    e.end = 50;
    e.rate = 2;
    e.entryRate = 2;
    e.exitRate = 2;
    e.excludedObjectIDs = std::move(excluded);
    // The 48 s of the effect play in 24, so the output lasts 2 + 24 + 10 = 36 s. Between 2 and 50
    // a source time t falls at output 2 + (t - 2) / 2, which the tests below use.
    return VideoSpeedClock(60, {e});
}

TEST(VideoSpeedRenderContext, WithoutAClockTimesAreSourceTimes) {
    const QUuid id = QUuid::createUuid();
    const VideoSpeedRenderContext context(std::nullopt, {timed(id, 3, texts)});
    EXPECT_FALSE(context.clock().has_value());
    EXPECT_EQ(context.sourceTime(7.5), 7.5);
    // The map stays empty although there is an object; objectTime() then hands back the source
    // time.
    EXPECT_TRUE(context.objectTimes(7.5).empty());
    EXPECT_EQ(context.objectTime(id, 7.5), 7.5);
    EXPECT_EQ(context.objectClockCount(), 0u);
}

TEST(VideoSpeedRenderContext, AClockThatExcludesNothingOnlyMapsTheFrameTime) {
    const QUuid id = QUuid::createUuid();
    const VideoSpeedClock clock = clockExcluding({});
    const VideoSpeedRenderContext context(clock, {timed(id, 3, texts)});
    EXPECT_TRUE(context.objectTimes(10).empty());
    EXPECT_EQ(context.sourceTime(clock.outputTime(10)), 10);
    // Output 4 is 2 s into the effect, which covers 4 s of source: 2 + 2 * 2 = 6.
    EXPECT_EQ(context.sourceTime(4), 6);
    EXPECT_EQ(context.objectClockCount(), 0u);
}

TEST(VideoSpeedRenderContext, OnlyTheExcludedTextRunsOnItsOwnClock) {
    const QUuid overlay = QUuid::createUuid(), text = QUuid::createUuid(),
                plain = QUuid::createUuid(), counter = QUuid::createUuid(),
                region = QUuid::createUuid(), zoom = QUuid::createUuid();
    const VideoSpeedClock clock = clockExcluding({text});
    const VideoSpeedRenderContext context(
        clock, {timed(overlay, 1, media), timed(text, 4, texts), timed(plain, 5, texts),
                timed(counter, 6, dynamics), timed(region, 7, blur), timed(zoom, 8, zooms)});
    EXPECT_EQ(context.objectClockCount(), 1u);
    const auto own = clock.objectClock(text, std::nullopt, false);
    // The times lie before the effect, at the text's start, inside the effect, near its end and
    // past it.
    for (const double t : {0.0, 4.0, 10.0, 49.0, 55.0}) {
        const std::map<QUuid, double> times = context.objectTimes(t);
        // As soon as one object has its own clock, the map lists all six. The other five are
        // entered with the plain source time.
        EXPECT_EQ(times.size(), 6u);
        EXPECT_DOUBLE_EQ(times.at(text), own.localTimeAtSource(t, 4)) << t;
        for (const QUuid& id : {overlay, plain, counter, region, zoom})
            EXPECT_EQ(times.at(id), t);
        EXPECT_EQ(context.objectTime(text, t), times.at(text));
    }
    // From source 4 to 10 the output runs 3 s, and so does the text's own time.
    EXPECT_EQ(context.objectTime(text, 10), 7);
    // The inverse of the line above: 3 s after the anchor at 4 lead back to source 10.
    EXPECT_EQ(context.objectSourceTime(text, 7), 10);
    EXPECT_EQ(context.objectTime(text, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(VideoSpeedRenderContext, WebcamPiecesOfAnExcludedGroupShareTheEarliestAnchor) {
    const QUuid group = QUuid::createUuid();
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    const QUuid alone = QUuid::createUuid();
    const VideoSpeedClock clock = clockExcluding({group, alone});
    // The later piece is listed first, so the anchor must be the earliest start in the group and
    // not that of the first entry.
    const VideoSpeedRenderContext context(
        clock,
        {timed(second, 40, media, group), timed(first, 10, media, group), timed(alone, 20, media)});
    // One clock for the group and one for the ordinary overlay.
    EXPECT_EQ(context.objectClockCount(), 2u);
    const auto own = clock.objectClock(group, std::nullopt, false);
    for (const double t : {12.0, 30.0, 45.0}) {
        const std::map<QUuid, double> times = context.objectTimes(t);
        // At source 12 the output is 7, and at the anchor 10 it is 6, so both pieces read 10 + 1 =
        // 11. The piece that starts at 40 gets this time even before its own start, which keeps
        // the two continuous.
        EXPECT_DOUBLE_EQ(times.at(first), own.localTimeAtSource(t, 10));
        EXPECT_EQ(times.at(second), times.at(first));
        EXPECT_DOUBLE_EQ(times.at(alone),
                         clock.objectClock(alone, std::nullopt, false).localTimeAtSource(t, 20));
    }
}

TEST(VideoSpeedRenderContext, APieceExcludedByItsOwnIdIsAnchoredAtItsGroupsStart) {
    const QUuid group = QUuid::createUuid();
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    // Only the second piece is excluded, not the group, so the first one stays on source time.
    const VideoSpeedClock clock = clockExcluding({second});
    const VideoSpeedRenderContext context(
        clock, {timed(first, 10, media, group), timed(second, 40, media, group)});
    EXPECT_EQ(context.objectClockCount(), 1u);
    const auto own = clock.objectClock(second, std::nullopt, false);
    const std::map<QUuid, double> times = context.objectTimes(45);
    EXPECT_EQ(times.at(first), 45);
    // Output 23.5 at source 45 and 6 at the anchor 10 give 10 + 17.5 = 27.5. Anchored at its own
    // start, the piece would read 40 + 2.5 = 42.5.
    EXPECT_DOUBLE_EQ(times.at(second), own.localTimeAtSource(45, 10));
    EXPECT_NE(times.at(second), 45);
}

TEST(VideoSpeedRenderContext, TheFirstObjectOfAnIdAnswersAndTheLastFillsTheMap) {
    const QUuid shared = QUuid::createUuid();
    const VideoSpeedClock clock = clockExcluding({shared});
    // The same id as a media overlay at 0 and as a text at 20: groups stay within their list.
    const VideoSpeedRenderContext context(clock,
                                          {timed(shared, 0, media), timed(shared, 20, texts)});
    const auto own = clock.objectClock(shared, std::nullopt, false);
    // Output 16 at source 30, counted from the anchor 0, gives 16. The text's anchor at 20 has
    // output 11, so the map holds 20 + 5 = 25.
    EXPECT_DOUBLE_EQ(context.objectTime(shared, 30), own.localTimeAtSource(30, 0));
    EXPECT_DOUBLE_EQ(context.objectTimes(30).at(shared), own.localTimeAtSource(30, 20));
}

} // namespace

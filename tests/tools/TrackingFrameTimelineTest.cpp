/*
 * Checks how frame times become tracking stamps, first on fixed text and then on a real recording.
 * The middle test passes parsed stream facts to the time parser and hand-picked times to the stamp
 * builder, while the last gets finished stamps through ffprobe.
 */
#include "tools/TrackingFrameTimeline.h"

#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(TrackingFrameTimelineTest, NumbersAreExact) {
    // 0.1 has no exact binary form, so it takes 17 significant digits to read back as the same
    // double.
    EXPECT_EQ(TrackingFrameTimeline::number(0.1), QStringLiteral("0.10000000000000001"));
    EXPECT_EQ(TrackingFrameTimeline::number(2), QStringLiteral("2"));
    EXPECT_EQ(TrackingFrameTimeline::number(-0.5), QStringLiteral("-0.5"));
}

TEST(TrackingFrameTimelineTest, MarginStampsAndHalfOpenRange) {
    const auto facts = TrackingFrameTimeline::streamFacts(
        R"({"streams":[{"time_base":"1/1000","avg_frame_rate":"0/0","r_frame_rate":"10/1"}]})");
    EXPECT_EQ(facts.timeBase, 0.001);
    EXPECT_EQ(facts.startTime, 0);
    EXPECT_DOUBLE_EQ(facts.margin, 3.2);
    // Ticks are scaled by 0.001 and counted from 1.0, so 1040 gives 0.04. The repeated 1040 counts
    // once, and lines without a leading number are dropped.
    const std::vector<double> times = TrackingFrameTimeline::relativeTimes(
        "1000,x\n1040\n1040\nN/A\n,5\n1080\n1100\n", facts, 1.0, 0.1);
    // 1000 is the range's first frame, 1100 lies at its (open) end.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 0);
    EXPECT_NEAR(times[1], 0.04, 1e-12);
    EXPECT_NEAR(times[2], 0.08, 1e-12);
    const auto stamps = TrackingFrameTimeline::stamps({0, 0.04, 0.08}, 10);
    // The command time is midway between a frame and the one before: (0.04 + 0.08) / 2 = 0.06.
    EXPECT_EQ(stamps[2], (TrackingFrameStamp{10.08, 0.08, 0.06}));
    EXPECT_EQ(stamps[0].commandTime, 0);
}

TEST(TrackingFrameTimelineTest, ReadsTheFramesOfARangeWithFfprobe) {
    const auto tools = ToolLocator::locateMediaTools();
    ASSERT_TRUE(tools.ffprobe);
    const auto stamps = waitForTask(TrackingFrameTimeline::frames(
        MediaFixtures::standard(), *tools.ffprobe, 0, 1.0, 0.2, 10, CancellationToken::create()));
    // 0.2 s at 30 fps holds frames 0 to 5; the next falls on the open end.
    ASSERT_EQ(stamps.size(), 6u);
    EXPECT_NEAR(stamps[0].time, 10, 1e-6);
    EXPECT_NEAR(stamps[1].relativeTime, 1.0 / 30, 1e-3);
    EXPECT_NEAR(stamps[1].commandTime, 0.5 / 30, 1e-3);
}

} // namespace

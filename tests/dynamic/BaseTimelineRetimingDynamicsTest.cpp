#include "timeline/TimelineFixtures.h"

#include "dynamic/BaseTimelineRetimingDynamics.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(BaseTimelineRetimingDynamics, StopwatchPiecesShowTheClockOfTheWhole) {
    VideoDynamicOverlay clock;
    clock.id = fixedID(1);
    clock.start = 1;
    clock.end = 8;
    const auto cut = *timeline(10, {sourceSpan(1, 0, 10)}).removing(3, 5);
    const auto out = BaseTimelineRetiming::videoDynamics({clock}, cut);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::pair(*out[0].clockStart, *out[0].clockEnd), std::pair(1.0, 8.0));
    EXPECT_EQ(std::pair(*out[1].clockStart, *out[1].clockEnd), std::pair(-1.0, 6.0));
    // At new 3 s the second piece shows what the whole showed at old 5 s.
    EXPECT_EQ(out[1].displayText(3), clock.displayText(5));

    // Through an edit that moves nothing only the clock bounds are written out.
    const auto untouched = BaseTimelineRetiming::videoDynamics(
        {clock}, *timeline(10, {sourceSpan(1, 0, 10)}).removing(9, 10));
    VideoDynamicOverlay expected = clock;
    expected.clockStart = 1;
    expected.clockEnd = 8;
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0], expected);
    EXPECT_TRUE(BaseTimelineRetiming::videoDynamics(
                    {clock}, *timeline(10, {sourceSpan(1, 0, 10)}).removing(0, 9))
                    .empty());
}

} // namespace

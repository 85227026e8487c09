#include "timeline/TimelineFixtures.h"

#include "speed/BaseTimelineRetimingSpeed.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(BaseTimelineRetimingSpeed, PiecesKeepTheRampsOfTheWholeEffectAndInvalidOnesDropAlone) {
    const auto edit = *timeline(10, {sourceSpan(1, 0, 10)}).removing(3, 5);
    VideoSpeedEffect effect;
    effect.id = fixedID(1);
    effect.start = 1;
    effect.end = 8;
    effect.rampIn = 0.5;
    effect.excludedObjectIDs = {fixedID(7)};
    const auto out = BaseTimelineRetiming::speedEffects({effect}, edit);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, fixedID(1));
    EXPECT_NE(out[1].id, fixedID(1));
    EXPECT_EQ(std::pair(out[1].start, out[1].end), std::pair(3.0, 6.0));
    EXPECT_EQ(std::pair(*out[1].envelopeStart, *out[1].envelopeEnd), std::pair(-1.0, 6.0));
    EXPECT_EQ(out[1].excludedObjectIDs, effect.excludedObjectIDs);

    // An envelope at the far limit: moved 2 s earlier it leaves the valid range, so only the
    // piece that moved is dropped.
    effect.envelopeStart = -63'072'000;
    const auto limited = BaseTimelineRetiming::speedEffects({effect}, edit);
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].id, fixedID(1));
    EXPECT_EQ(limited[0].end, 3);
}

} // namespace

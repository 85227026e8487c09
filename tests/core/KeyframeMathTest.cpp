/*
 * Checks the search for the last keyframe not after a given time, and the clamping of a value to a
 * range.
 */
#include "core/KeyframeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace morvane;

namespace {

TEST(KeyframeMath, FindsTheKeyframeAtOrBeforeATime) {
    const std::vector<double> keyframes{0, 2, 4};
    struct Case {
        double time;
        std::optional<double> keyframe;
    };
    // The tolerance also applies at the first keyframe: -0.0000005 still finds 0, while -1 has
    // nothing before it and yields no value, as does NaN.
    const Case cases[] = {
        {3.9, 2},
        {1.9999995, 2}, // within 1e-6 of the keyframe
        {1.99999, 0},
        {2, 2},
        {4, 4},
        {100, 4},
        {0, 0},
        {-0.0000005, 0},
        {-1, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyframeMath::previousKeyframe(c.time, keyframes), c.keyframe) << c.time;
    EXPECT_EQ(KeyframeMath::previousKeyframe(5, std::vector<double>{}), std::nullopt);
}

TEST(KeyframeMath, ClampsValues) {
    EXPECT_EQ(KeyframeMath::clamped(5, 0, 3), 3);
    EXPECT_EQ(KeyframeMath::clamped(-1, 0, 3), 0);
    EXPECT_EQ(KeyframeMath::clamped(1.5, 0, 3), 1.5);
    EXPECT_EQ(KeyframeMath::clamped(1, 2, 0), 0); // lower above upper: upper wins
    // NaN passes through instead of becoming a bound, and it needs isnan because it compares
    // unequal even to itself.
    EXPECT_TRUE(std::isnan(KeyframeMath::clamped(std::numeric_limits<double>::quiet_NaN(), 0, 3)));
}

} // namespace

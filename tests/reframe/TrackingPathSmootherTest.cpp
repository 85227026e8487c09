#include "reframe/TrackingPathSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

ReframeSample at(double time, double x, double y = 0.5, bool confident = true) {
    return ReframeSample{time, x, y, confident, std::nullopt};
}

// A path sampled every 1/30 s with the x of each sample given.
std::vector<ReframeSample> pathOf(const std::vector<double>& xs, double step = 1.0 / 30) {
    std::vector<ReframeSample> path;
    for (std::size_t i = 0; i < xs.size(); ++i)
        path.push_back(at(double(i) * step, xs[i]));
    return path;
}

TEST(TrackingPathSmoother, PathsItCannotSmoothComeBackUnchanged) {
    std::vector<ReframeSample> unordered = pathOf({0.1, 0.3, 0.5, 0.7});
    std::swap(unordered[1].time, unordered[2].time);
    std::vector<ReframeSample> unsure = pathOf({0.1, 0.3, 0.5, 0.7});
    for (ReframeSample& sample : unsure)
        sample.confident = false;
    std::vector<ReframeSample> notFinite = pathOf({0.1, 0.3, 0.5, 0.7});
    notFinite[3].centerY = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<ReframeSample>> cases = {
        {}, pathOf({0.1, 0.9}), unordered, unsure, {at(0, 0.1), at(0, 0.3), at(1, 0.5)}};
    for (const auto& path : cases)
        EXPECT_EQ(TrackingPathSmoother::smoothed(path), path);
    const auto kept = TrackingPathSmoother::smoothed(notFinite);
    ASSERT_EQ(kept.size(), notFinite.size());
    EXPECT_TRUE(std::isnan(kept[3].centerY));
    EXPECT_EQ(kept[1].centerX, 0.3);
}

TEST(TrackingPathSmoother, SmallMovementsStayInTheDeadBand) {
    // Still, and wobbling within the band around the first position.
    EXPECT_EQ(TrackingPathSmoother::smoothed(pathOf({0.4, 0.4, 0.4, 0.4, 0.4})),
              pathOf({0.4, 0.4, 0.4, 0.4, 0.4}));
    const auto smoothed =
        TrackingPathSmoother::smoothed(pathOf({0.4, 0.4008, 0.3995, 0.4009, 0.4003, 0.401}));
    for (std::size_t i = 0; i + 1 < smoothed.size(); ++i)
        EXPECT_EQ(smoothed[i].centerX, 0.4) << i;
    // The last sample of the run keeps its own position.
    EXPECT_EQ(smoothed.back().centerX, 0.401);
}

TEST(TrackingPathSmoother, ADriftIsFollowedOneBandBehindTheAverage) {
    // Linear drift of 0.003 per sample: the centred triangular average of an inner sample far
    // from the ends is its own position, and the output trails it by the dead band.
    std::vector<double> xs;
    for (int i = 0; i < 40; ++i)
        xs.push_back(0.3 + 0.003 * i);
    const auto smoothed = TrackingPathSmoother::smoothed(pathOf(xs));
    for (std::size_t i = 10; i < 30; ++i)
        EXPECT_NEAR(smoothed[i].centerX, xs[i] - TrackingPathSmoother::deadBand, 1e-9) << i;
    EXPECT_EQ(smoothed.front().centerX, xs.front());
    EXPECT_EQ(smoothed.back().centerX, xs.back());
    for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(smoothed[i].centerY, 0.5);
}

TEST(TrackingPathSmoother, ThreeSamplesChangeOnlyTheMiddle) {
    // Weights at ±1/30 s: 1 − (1/30)/0.22 each, the middle 1.
    const auto smoothed = TrackingPathSmoother::smoothed(pathOf({0.40, 0.46, 0.40}));
    const double side = 1 - (1.0 / 30) / 0.22;
    const double average = (0.46 + 2 * side * 0.40) / (1 + 2 * side);
    EXPECT_EQ(smoothed[0].centerX, 0.40);
    EXPECT_NEAR(smoothed[1].centerX, average - TrackingPathSmoother::deadBand, 1e-12);
    EXPECT_EQ(smoothed[2].centerX, 0.40);
}

TEST(TrackingPathSmoother, BreaksSplitRunsAndAreNeverAveragedAway) {
    struct Case {
        const char* name;
        std::vector<ReframeSample> path;
    };
    // Each path has a run of three on either side of the break at index 3.
    std::vector<ReframeSample> jump = pathOf({0.2, 0.26, 0.2, 0.7, 0.76, 0.7});
    jump[3].incomingCenter = ReframeSample::Center{0.2, 0.5};
    std::vector<ReframeSample> smallJump = pathOf({0.2, 0.26, 0.2, 0.25, 0.31, 0.25});
    smallJump[3].incomingCenter = ReframeSample::Center{0.2, 0.5};
    std::vector<ReframeSample> gap = pathOf({0.2, 0.26, 0.2, 0.25, 0.31, 0.25});
    for (std::size_t i = 3; i < gap.size(); ++i)
        gap[i].time += 0.6;
    const std::vector<Case> cases = {
        {"large step", pathOf({0.2, 0.26, 0.2, 0.7, 0.76, 0.7})},
        {"jump", jump},
        {"small jump", smallJump},
        {"0.6 s gap", gap},
    };
    for (const Case& c : cases) {
        const auto smoothed = TrackingPathSmoother::smoothed(c.path);
        // Each run of three smooths its own middle only from its own samples.
        const auto left = TrackingPathSmoother::smoothed({c.path[0], c.path[1], c.path[2]});
        auto rightInput = std::vector<ReframeSample>{c.path[3], c.path[4], c.path[5]};
        const auto right = TrackingPathSmoother::smoothed(rightInput);
        EXPECT_EQ(smoothed[1].centerX, left[1].centerX) << c.name;
        EXPECT_EQ(smoothed[4].centerX, right[1].centerX) << c.name;
        EXPECT_EQ(smoothed[2].centerX, c.path[2].centerX) << c.name;
        EXPECT_EQ(smoothed[3].centerX, c.path[3].centerX) << c.name;
        EXPECT_EQ(smoothed[3].incomingCenter, c.path[3].incomingCenter) << c.name;
    }
}

TEST(TrackingPathSmoother, UnsureSamplesStayAndEndRuns) {
    auto path = pathOf({0.2, 0.26, 0.2, 0.5, 0.3, 0.36, 0.3});
    path[3].confident = false;
    const auto smoothed = TrackingPathSmoother::smoothed(path);
    EXPECT_EQ(smoothed[3], path[3]);
    EXPECT_LT(smoothed[1].centerX, 0.26);
    EXPECT_LT(smoothed[5].centerX, 0.36);
    EXPECT_EQ(smoothed[4].centerX, 0.3);
}

TEST(TrackingPathSmoother, SamplesOutsideTheWindowWeighNothing) {
    // Two paths that differ only in one later sample: the inner samples more than 0.22 s before
    // it come out the same; one within 0.22 s does not.
    const auto variant = [](std::vector<double> times, std::size_t changed, double x) {
        std::vector<ReframeSample> path;
        for (double time : times)
            path.push_back(at(time, 0.5));
        path[1].centerX = 0.52;
        path[changed].centerX = x;
        return TrackingPathSmoother::smoothed(path);
    };
    const std::vector<double> far = {0, 0.05, 0.1, 0.35, 0.4};
    EXPECT_EQ(variant(far, 3, 0.55)[1].centerX, variant(far, 3, 0.45)[1].centerX);
    EXPECT_EQ(variant(far, 3, 0.55)[2].centerX, variant(far, 3, 0.45)[2].centerX);
    const std::vector<double> near = {0, 0.05, 0.26, 0.3, 0.35};
    EXPECT_NE(variant(near, 2, 0.55)[1].centerX, variant(near, 2, 0.45)[1].centerX);
}

} // namespace

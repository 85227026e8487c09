#include "text/VideoTextOverlay.h"

#include "../tracking/CanvasTestSupport.h"
#include "../tracking/PlanTestSupport.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace morvane {
namespace {

constexpr double frame = 1.0 / 30;
constexpr std::size_t bumped = 60; // the sample at 2 s
const double bumpTime = bumped * frame;

// A text tracking an object that rests at (0.5, 0.5) for 4 s, sampled every frame, with the
// sample at 2 s knocked 0.004 down: drawn, smoothing pulls it back towards the line.
VideoTextOverlay restingText() {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 4;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    std::vector<ReframeSample> samples;
    for (std::size_t i = 0; i <= 120; ++i)
        samples.push_back({i * frame, 0.5, i == bumped ? 0.504 : 0.5, true, std::nullopt});
    text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    return text;
}

// Whether the drawn centre at the bumped sample is the measured one.
bool keepsTheBump(const VideoTextOverlay& text) {
    const QPointF unsmoothed =
        QPointF(text.centerX, text.centerY) + text.rawTrackingOffset(bumpTime);
    if (!text.trackingProjection)
        return text.center(bumpTime) == unsmoothed;
    return text.center(bumpTime) ==
           text.trackingProjection->point(unsmoothed, bumpTime, unsmoothed);
}

TEST(VideoTextSmoothing, DrawnSamplesMoveAtMostTheCorrection) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-0.03, 0.03);
    VideoTextOverlay text = restingText();
    std::vector<ReframeSample> samples = text.trackingSamples->vector();
    for (ReframeSample& s : samples) {
        s.centerX += noise(random);
        s.centerY += noise(random);
    }
    text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    double largest = 0;
    for (const ReframeSample& s : *text.trackingSamples) {
        const QPointF drawn = text.center(s.time);
        largest = std::max(largest, std::hypot(drawn.x() - s.centerX, drawn.y() - s.centerY));
    }
    EXPECT_GT(largest, 0.001);
    EXPECT_LE(largest, 0.005 + 1e-12);
    // Between two samples the drawn path runs between their smoothed centres.
    const QPointF a = text.center(bumpTime);
    const QPointF b = text.center(bumpTime + frame);
    const QPointF middle = text.center(bumpTime + frame / 2);
    EXPECT_NEAR(middle.x(), (a.x() + b.x()) / 2, 1e-12);
    EXPECT_NEAR(middle.y(), (a.y() + b.y()) / 2, 1e-12);

    // Samples on a straight line come back as they are; the unsmoothed path is untouched.
    EXPECT_FALSE(keepsTheBump(restingText()));
    EXPECT_NEAR(restingText().center(bumpTime + 0.5).y(), 0.5, 1e-15);
    EXPECT_EQ(restingText().trackingAutomaticCenter(bumpTime).y, 0.504);
}

TEST(VideoTextSmoothing, KeysAndRepairEdgesStopIt) {
    TextTrackingKey key;
    key.time = bumpTime + 0.1;
    key.automaticCenter = {0.5, 0.5};
    key.box = {0.4, 0.4, 0.2, 0.2};
    VideoTextOverlay keyed = restingText();
    keyed.trackingKeys = {key};
    EXPECT_TRUE(keepsTheBump(keyed));
    keyed.trackingKeys.mutate().front().time = bumpTime + 0.25;
    EXPECT_FALSE(keepsTheBump(keyed));

    for (const double start : {bumpTime - 0.2, bumpTime + 0.15}) {
        VideoTextOverlay repaired = restingText();
        repaired.trackingRepairs = {{start, 3.9}};
        EXPECT_TRUE(keepsTheBump(repaired)) << start;
    }
    VideoTextOverlay repaired = restingText();
    repaired.trackingRepairs = {{0.1, bumpTime - 0.3}, {bumpTime + 0.3, 3.9}};
    EXPECT_FALSE(keepsTheBump(repaired));
}

TEST(VideoTextSmoothing, MontageAndLayoutChangesStopIt) {
    const TrackingCanvasState whole = test::canvas();
    const auto projected = [&](const TrackingCanvasState& target,
                               std::optional<CowVector<TrackingAnchorTimeMap>> maps =
                                   std::nullopt) {
        VideoTextOverlay text = restingText();
        text.trackingProjection = TrackingReprojection::projection(
            whole, target, QPointF(0.5, 0.5), bumpTime, std::nullopt, std::nullopt, maps);
        return text;
    };

    // A kept stretch that starts 0.1 s before the sample: nothing before it has an anchor time.
    EXPECT_TRUE(keepsTheBump(
        projected(whole, CowVector<TrackingAnchorTimeMap>{{bumpTime - 0.1, 4, bumpTime - 0.1}})));
    EXPECT_FALSE(keepsTheBump(projected(whole, CowVector<TrackingAnchorTimeMap>{{0, 4, 0}})));

    // A smart layout whose second scene starts inside the window, and one that starts far away.
    const SmartPanel left = test::panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5});
    const SmartPanel right = test::panel({0.5, 0, 0.5, 1}, {0, 0.5, 1, 0.5});
    const auto smart = [&](double cut) {
        StackedLayout layout;
        layout.smart = SmartLayout::make(
            {}, std::vector<SmartScene>{{QUuid::createUuid(), 0, cut, {left, right}},
                                        {QUuid::createUuid(), cut, 10, {left, right}}});
        return test::canvas(VerticalReframe::stacked(0, 10, 1920, 1080, 1080, layout));
    };
    ASSERT_TRUE(smart(5).isValid());
    EXPECT_TRUE(keepsTheBump(projected(smart(bumpTime + 0.1))));
    EXPECT_TRUE(keepsTheBump(projected(smart(bumpTime - 0.15))));
    EXPECT_FALSE(keepsTheBump(projected(smart(5))));
}

} // namespace
} // namespace morvane

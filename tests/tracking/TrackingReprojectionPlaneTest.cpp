/*
 * Checks how a canvas state at a given time is broken down into planes: which source rectangle
 * each one shows, the transform from source fractions to canvas fractions, and the part of the
 * canvas it claims. The cases run from no plan at all through a tracking crop, a montage gap and
 * two stacked halves to smart panels. Expected numbers are worked out in pixels and then divided
 * by the source size, 1920 × 1080, or by the canvas size, so a change of rounding shows up as a
 * failure.
 */
#include "tracking/TrackingReprojectionPlane.h"

#include "CanvasTestSupport.h"
#include "PlanTestSupport.h"
#include "reframe/TimedVerticalReframe.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using TrackingReprojection::Affine;
using TrackingReprojection::Plane;
using TrackingReprojection::planes;

void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

void expectPoint(const QPointF& actual, const QPointF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
}

// Without a plan there is one plane without an id, and source and canvas fractions are the same
// numbers.
TEST(TrackingReprojectionPlanes, WholeSourceWithoutPlan) {
    const std::vector<Plane> list = planes(test::canvas(), 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (Plane{std::nullopt, Affine{}, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1)}));
}

TEST(TrackingReprojectionPlanes, TrackingCropStretchesItsWholeSourcePixelsOverTheCanvas) {
    // The fractional origin is deliberate: 420.7 and 12.4 must become 420 and 12 before the
    // transform is built, or the offsets below would be off by part of a pixel.
    const std::vector<Plane> list = planes(test::canvas(test::trackingPlan(420.7, 12.4)), 3);
    ASSERT_EQ(list.size(), 1u);
    const Plane& p = list[0];
    EXPECT_FALSE(p.id);
    // S = (420, 12, 594, 1056): the origin rounded down, the size kept.
    EXPECT_NEAR(p.transform.xScale, (1080.0 / 594) * 1920 / 1080, 1e-12);
    // Each scale first takes crop pixels to canvas pixels and then changes the unit on both sides
    // to fractions. It comes to 1080 / 1056 ≈ 1.023 here and to 1920 / 594 ≈ 3.232 for x.
    EXPECT_NEAR(p.transform.yScale, (1920.0 / 1056) * 1080 / 1920, 1e-12);
    // This brings the window's left edge to 0: 420 / 1920 × 3.2323 ≈ 0.7071, and the offset is
    // −420 / 594 ≈ −0.7071.
    EXPECT_NEAR(p.transform.xOffset, -420 * (1080.0 / 594) / 1080, 1e-12);
    EXPECT_NEAR(p.transform.yOffset, -12 * (1920.0 / 1056) / 1920, 1e-12);
    EXPECT_EQ(p.clip, QRectF(0, 0, 1, 1));
    expectRect(p.sourceVisible, {420.0 / 1920, 12.0 / 1080, 594.0 / 1920, 1056.0 / 1080});
}

TEST(TrackingReprojectionPlanes, GapBetweenMontageSlicesFitsTheWholeSource) {
    VerticalReframe montage = test::trackingPlan(0, 0);
    montage.timelinePlans =
        CowVector<TimedVerticalReframe>{{0, 5, test::trackingPlan(0, 0)}, {5, 10, std::nullopt}};
    // Time 7 is in the slice 5…10, which has no plan of its own.
    const std::vector<Plane> list = planes(test::canvas(montage), 7);
    ASSERT_EQ(list.size(), 1u);
    // Fitted to width, s = 0.5625: D = (0, 656.25, 1080, 607.5) of the 1080 × 1920 canvas, yet
    // the plane claims the whole canvas.
    const Plane& p = list[0];
    EXPECT_EQ(p.clip, QRectF(0, 0, 1, 1));
    // The source's top left corner lands at y = 656.25 / 1920 ≈ 0.342 and its bottom right at
    // about 0.658. Clip and picture thus differ, and a point in between belongs to the plane
    // without showing any source.
    expectPoint(p.transform.point({0, 0}), {0, 656.25 / 1920});
    expectPoint(p.transform.point({1, 1}), {1, (656.25 + 607.5) / 1920});
    expectRect(p.sourceVisible, {0, 0, 1, 1});
    // Inside a slice the slice's own crop applies.
    EXPECT_EQ(planes(test::canvas(montage), 2)[0].clip, QRectF(0, 0, 1, 1));
    // The clip is the same in a slice and in a gap, so the scale is what tells them apart: about
    // 3.23 in the crop against exactly 1 for the source fitted to width.
    EXPECT_GT(planes(test::canvas(montage), 2)[0].transform.xScale, 1);
}

TEST(TrackingReprojectionPlanes, TwoHalvesTopFirstWithTheFixedIds) {
    const std::vector<Plane> list =
        planes(test::canvas(VerticalReframe::stacked(0, 10, 1920, 1080, 1080)), 3);
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, VideoAutoZoom::legacyTopPanelID);
    EXPECT_EQ(list[1].id, VideoAutoZoom::legacyBottomPanelID);
    EXPECT_EQ(list[0].clip, QRectF(0, 0, 1, 0.5));
    EXPECT_EQ(list[1].clip, QRectF(0, 0.5, 1, 0.5));
    // Each half shows (at most) its own half of the source.
    EXPECT_LE(list[0].sourceVisible.right(), 0.5 + 1e-12);
    // The bounds are inequalities, as a half may be cropped further to suit its block; what must
    // not happen is that it reaches over the middle.
    EXPECT_GE(list[1].sourceVisible.left(), 0.5 - 1e-12);
}

TEST(TrackingReprojectionPlanes, SmartPanelsInOrderAndUnplaceableOnesLeftOut) {
    // 1920 × 1080 source, 1080 wide output: the top panel crops 960 × 852 at (480, 114) into
    // the block (0, 0, 1080, 960).
    const SmartPanel top = test::panel({0.25, 0, 0.5, 1}, {0, 0, 1, 0.5});
    SmartPanel broken = test::panel({0.25, 0, 0.5, 1}, {0, 0.5, 1, 0.25});
    // A width that is not a number leaves no source rectangle to place. The panel must drop out
    // without upsetting its neighbours, so the bottom panel is expected at index 1, not 2.
    broken.source.width = std::numeric_limits<double>::quiet_NaN();
    const SmartPanel bottom = test::panel({0, 0, 1, 1}, {0, 0.75, 1, 0.25});
    const std::vector<Plane> list = planes(test::canvas(test::smartPlan({top, broken, bottom})), 3);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, top.id);
    EXPECT_EQ(list[1].id, bottom.id);
    // The block is 1080 × 960. A crop 960 wide would need 960 × 960 / 1080 ≈ 853.3 rows; the 852
    // expected below is the even number under that, and (1080 − 852) / 2 = 114 centres it.
    expectRect(list[0].clip, {0, 0, 1, 960.0 / 1920});
    expectRect(list[0].sourceVisible, {480.0 / 1920, 114.0 / 1080, 960.0 / 1920, 852.0 / 1080});
    // The middle of the crop's top edge, source x 960, must land on the middle of the block's top
    // edge.
    expectPoint(list[0].transform.point({0.5, 114.0 / 1080}), {0.5, 0});
}

} // namespace
} // namespace morvane

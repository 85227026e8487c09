/*
 * Checks that a position measured on one canvas geometry reappears over the same spot of the
 * source video on another. A projection is built from an anchor canvas, a target canvas, a point
 * on the anchor and a time; point, box and clip then answer per time and give nothing where no
 * answer exists, while building it throws ProjectionError when the planes cannot be settled. The
 * tests go from plain mappings through gaps, panels and extrapolation to the error cases and their
 * messages. The last one carries whole blur regions across, with the projection kept inside the
 * region.
 */
#include "tracking/TrackingReprojection.h"

#include "CanvasTestSupport.h"
#include "PlanTestSupport.h"
#include "reframe/TimedVerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingReprojectionError.h"
#include "tracking/VideoBlurRegion.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using Case = TrackingReprojection::ProjectionError::Case;

// The 9:16 tracking crop whose window stands at (420, 12): source x 420…1014, y 12…1068.
const TrackingCanvasState cropped = test::canvas(test::trackingPlan(420, 12));
// With no plan the canvas is the full 1920 × 1080 source, so a point here is the same fraction of
// the source. The tests below lean on this when they write source pixels as 717.0 / 1920.
const TrackingCanvasState whole = test::canvas();

// The ASSERT leaves just this helper when there is no value, which keeps the lines below from
// reading an empty optional. The calling test is marked failed but goes on.
void expectPoint(const std::optional<QPointF>& actual, const QPointF& expected) {
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual->y(), expected.y(), 1e-12);
}

// Turns a thrown ProjectionError into its case so that it can be compared. Other exception types
// pass through to the test runner.
Case errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const TrackingReprojection::ProjectionError& e) {
        return e.errorCase();
    }
    // Reached when nothing was thrown. The returned invalid would satisfy a caller that expects
    // that very case, so the recorded failure is what makes the test fail.
    ADD_FAILURE() << "no error";
    return Case::invalid;
}

TEST(TrackingReprojectionMapping, IdentityProjectionLeavesEverythingInPlace) {
    // Both sides carry the same zoom. The result must still be the input unchanged, since what one
    // side's zoom does the other's takes back.
    const TrackingCanvasState zoomed = test::canvas(std::nullopt, {test::wholeCanvasZoom()});
    const TrackingProjection identity = TrackingProjection::make(zoomed, zoomed);
    ASSERT_TRUE(identity.geometryIdentity);
    expectPoint(identity.point({0.1, 0.2}, 5), {0.1, 0.2});
    EXPECT_EQ(identity.box({0.1, 0.2, 0.3, 0.4}, 5), QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(identity.clip(5), QRectF(0, 0, 1, 1));
    // The point limit holds on inputs and results.
    expectPoint(identity.point({4096, 0}, 5), {4096, 0});
    // The limit includes 4096 itself; the first value tried above it gives no point. A time that
    // is not finite is refused in the same quiet way, without an exception.
    EXPECT_FALSE(identity.point({4096.0001, 0}, 5));
    EXPECT_FALSE(identity.point({0, 0}, std::numeric_limits<double>::infinity()));
}

TEST(TrackingReprojectionMapping, WholeFrameToTrackingCropAndBack) {
    // The anchor point is source pixel (960, 540), which lies inside the crop's window, so one
    // plane on each side qualifies without a panel being named.
    const TrackingProjection p = TrackingReprojection::projection(whole, cropped, {0.5, 0.5}, 3);
    EXPECT_FALSE(p.geometryIdentity);
    // Neither a whole frame nor a tracking crop has panels, so both ids stay empty.
    EXPECT_FALSE(p.anchorPanelID);
    EXPECT_FALSE(p.targetPanelID);
    // Source pixel (717, 540) is the middle of the window.
    expectPoint(p.point({717.0 / 1920, 0.5}, 3), {0.5, 0.5});
    // The inverse swaps the two sides, so the middle of the crop leads back to pixel 717 = 420 +
    // 594 / 2.
    expectPoint(p.inverse().point({0.5, 0.5}, 3), {717.0 / 1920, 0.5});
    // The box starts at the window's left edge and is 297 pixels wide, half of the window's 594.
    // In the crop it therefore runs from 0 to 297 / 594 = 0.5.
    const std::optional<QRectF> box = p.box({420.0 / 1920, 12.0 / 1080, 297.0 / 1920, 0.5}, 3);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x(), 0, 1e-12);
    EXPECT_NEAR(box->width(), 0.5, 1e-12);
    EXPECT_EQ(p.clip(3), QRectF(0, 0, 1, 1));
    // A mapped point beyond the limit is refused.
    EXPECT_FALSE(p.point({2000, 0.5}, 3));
    // Outside the kept stretches of a re-cut montage nothing maps.
    const TrackingProjection recut =
        TrackingReprojection::projection(whole, cropped, {0.5, 0.5}, 3, std::nullopt, std::nullopt,
                                         CowVector<TrackingAnchorTimeMap>{{0, 5, 2}});
    expectPoint(recut.point({717.0 / 1920, 0.5}, 3), {0.5, 0.5});
    // The kept stretch is 0…5, so time 3 maps and time 6 does not. Once the projection exists, a
    // time outside gives an empty result; asking for a new projection at such a time throws, as
    // the refusal test shows.
    EXPECT_FALSE(recut.point({717.0 / 1920, 0.5}, 6));
}

// A box needs one transform for all of itself. A zoom that covers half of the canvas gives its two
// sides different scales, so a box across the edge has no single rectangle as its image.
TEST(TrackingReprojectionMapping, BoxesThatStraddleAZoomEdgeAreNotPlaced) {
    VideoAutoZoom half = test::wholeCanvasZoom();
    // The zoom covers x from 0 to 0.5, at full height.
    half.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    const TrackingCanvasState zoomed = test::canvas(std::nullopt, {half});
    const TrackingProjection p = TrackingReprojection::projection(whole, zoomed, {0.2, 0.5}, 3);
    // The box spans x 0.1…0.3 and lies wholly in the zoomed half. The next one, 0.6…0.8, lies
    // wholly outside it, and that is just as good.
    EXPECT_TRUE(p.box({0.1, 0.4, 0.2, 0.2}, 3));
    EXPECT_TRUE(p.box({0.6, 0.4, 0.2, 0.2}, 3));
    // This box spans 0.4…0.6 and crosses the edge at 0.5.
    EXPECT_FALSE(p.box({0.4, 0.4, 0.2, 0.2}, 3));
    // A box without width is refused even where its place is clear.
    EXPECT_FALSE(p.box({0.1, 0.4, 0, 0.2}, 3));
}

// Covers anchor points that lie on the canvas but fix no plane, or fix one whose picture does not
// reach them. Both end as ambiguous, the case that asks the user to choose a block.
TEST(TrackingReprojectionMapping, PlanesThatCannotBeTold) {
    // In a gap between montage slices the source is letterboxed into the whole canvas: a point
    // of the bars is in the plane's clip, not in its picture.
    VerticalReframe montage = test::trackingPlan(0, 0);
    montage.timelinePlans =
        CowVector<TimedVerticalReframe>{{0, 5, test::trackingPlan(0, 0)}, {5, 10, std::nullopt}};
    const TrackingCanvasState gap = test::canvas(montage);
    // Time 7 falls into the slice without a plan. The picture there starts 656.25 pixels down the
    // 1920 pixel high canvas, and y = 0.1 is pixel 192, up in the bar.
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(gap, whole, {0.5, 0.1}, 7);
              }),
              Case::ambiguous);
    // The middle of the canvas is also the middle of the fitted picture, so it maps to the middle
    // of the source.
    expectPoint(TrackingReprojection::projection(gap, whole, {0.5, 0.5}, 7).point({0.5, 0.5}, 7),
                {0.5, 0.5});

    // Between two panels no block holds the point. A named panel is taken whatever the point,
    // but its picture must still show it unless the track may extrapolate.
    const SmartPanel upper = test::panel({0, 0, 0.5, 1}, {0, 0, 1, 0.4});
    // The blocks cover y 0…0.4 and 0.6…1 and leave a strip between them, in which (0.5, 0.5) lies.
    const SmartPanel lower = test::panel({0.5, 0, 0.5, 1}, {0, 0.6, 1, 0.4});
    const TrackingCanvasState smart = test::canvas(test::smartPlan({upper, lower}));
    // Settles that the layout itself is accepted, so that the errors below come from the point and
    // not from a bad canvas.
    ASSERT_TRUE(smart.isValid());
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(smart, whole, {0.5, 0.5}, 3);
              }),
              Case::ambiguous);
    // Naming the panel settles which plane is meant, but the point is above that panel's block and
    // outside its picture, so the error stays.
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(smart, whole, {0.5, 0.5}, 3, lower.id);
              }),
              Case::ambiguous);
    // The last argument permits extrapolation: the named panel's transform is carried on past its
    // block. The two empty arguments before it are the target panel and the time map.
    const TrackingProjection named = TrackingReprojection::projection(
        smart, whole, {0.5, 0.5}, 3, lower.id, std::nullopt, std::nullopt, true);
    EXPECT_EQ(named.anchorPanelID, lower.id);
    EXPECT_FALSE(named.targetPanelID);
    // The clip belongs to the target. It is the whole frame here, although the anchor is a small
    // block.
    EXPECT_EQ(named.clip(3), QRectF(0, 0, 1, 1));
    // Shown back in the smart canvas, the source point finds the one panel that shows it.
    const TrackingProjection back = TrackingReprojection::projection(whole, smart, {0.8, 0.5}, 3);
    // Source x = 0.8 is in the right half, which the lower panel shows; the upper one shows x
    // 0…0.5. The target panel is found from the source point, without being named.
    EXPECT_EQ(back.targetPanelID, lower.id);
    EXPECT_EQ(back.clip(3), QRectF(0, 0.6, 1, 0.4));
}

// A tracked object may drift out of the crop. A canvas with a single plane leaves no doubt about
// which transform to use, so the flag alone is enough and no panel has to be named.
TEST(TrackingReprojectionMapping, ExtrapolationKeepsASinglePlaneTrack) {
    // Outside the crop's clip, and a source point the crop does not show.
    for (const QPointF p : {QPointF(1.2, 0.5), QPointF(0.5, -0.1)}) {
        // In source pixels, x = 1.2 is 420 + 1.2 × 594 = 1132.8, right of the window yet still in
        // the video. y = −0.1 is 12 − 0.1 × 1056 = −93.6, above the video itself.
        EXPECT_EQ(errorOf([&] { TrackingReprojection::projection(cropped, whole, p, 3); }),
                  Case::ambiguous);
        const TrackingProjection kept = TrackingReprojection::projection(
            cropped, whole, p, 3, std::nullopt, std::nullopt, std::nullopt, true);
        // Only the existence of a mapped point is checked; both drifted points must have one.
        EXPECT_TRUE(kept.point(p, 3));
    }
}

// The canvases differ in identity alone, not in geometry, so the identity checks are what throws.
// The identities are plain 64-character strings that are compared, not computed here.
TEST(TrackingReprojectionMapping, RefusalsAndTheirMessages) {
    TrackingCanvasState other = whole;
    other.sourceIdentity = QString(64, u'b');
    TrackingCanvasState recut = whole;
    recut.clockIdentity = QString(64, u'd');
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(whole, other, {0.5, 0.5}, 3);
              }),
              Case::changedSource);
    // The picture is the same but the clock differs. Without a time map there is no way to relate
    // the two times, so this counts as a changed source too.
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(whole, recut, {0.5, 0.5}, 3);
              }),
              Case::changedSource);
    // A point beyond the limit of 4096 throws when it is the anchor, whereas point() answers such
    // input with an empty value.
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(whole, whole, {4097, 0.5}, 3);
              }),
              Case::invalid);
    // The clocks differ again, but a time map is given. Time 6 is outside its stretch 0…5, and the
    // error is invalid and not changedSource.
    EXPECT_EQ(errorOf([&] {
                  TrackingReprojection::projection(whole, recut, {0.5, 0.5}, 6, std::nullopt,
                                                   std::nullopt,
                                                   CowVector<TrackingAnchorTimeMap>{{0, 5, 0}});
              }),
              Case::invalid);

    using Error = TrackingReprojection::ProjectionError;
    // The messages are compared in full, so a change of wording has to be made here as well.
    EXPECT_EQ(Error(Case::changedSource).errorDescription(),
              "Исходное видео или монтажное время изменились. Сохранённая траектория требует "
              "нового анализа.");
    EXPECT_EQ(Error(Case::ambiguous).errorDescription(),
              "Объект показан в нескольких блоках или скрыт раскладкой. Выберите блок и "
              "проверьте привязку.");
    EXPECT_EQ(Error(Case::invalid).errorDescription(),
              "Не удалось перенести привязку в эту геометрию кадра. Исходная траектория "
              "сохранена.");
}

TEST(TrackingReprojectionMapping, ProjectingABlurRegion) {
    // The box centre (0.35, 0.5) is source pixel (672, 540), inside the crop's window, so the
    // first placement finds its plane.
    VideoBlurRegion region{.start = 0, .end = 10, .box = {0.3, 0.4, 0.1, 0.2}};
    // First placement: measured on the whole frame, shown in the crop.
    const VideoBlurRegion shown = TrackingReprojection::projecting(region, whole, cropped, 3);
    ASSERT_TRUE(shown.trackingProjection);
    EXPECT_EQ(shown.trackingProjection->anchor, whole);
    EXPECT_EQ(shown.trackingProjection->target, cropped);
    // The box is not rewritten: it stays in the coordinates of the anchor canvas, and the stored
    // projection does the moving. Repeated moves therefore add no rounding to the box.
    EXPECT_EQ(shown.box, region.box);
    // Again from the crop to the whole frame: the anchor stays where the track was measured.
    const VideoBlurRegion again = TrackingReprojection::projecting(shown, cropped, whole, 3);
    EXPECT_EQ(again.trackingProjection->anchor, whole);
    // The chain whole → crop → whole collapses into whole → whole, which is the identity, instead
    // of stacking two transforms.
    EXPECT_TRUE(again.trackingProjection->geometryIdentity);

    TrackingCanvasState other = whole;
    other.sourceIdentity = QString(64, u'b');
    // The region is placed on the crop, so the canvas it is said to come from must be that stored
    // target. Naming the whole frame instead is refused.
    EXPECT_EQ(errorOf([&] { TrackingReprojection::projecting(shown, whole, whole, 3); }),
              Case::invalid);
    EXPECT_EQ(errorOf([&] { TrackingReprojection::projecting(shown, cropped, other, 3); }),
              Case::changedSource);
}

} // namespace
} // namespace morvane

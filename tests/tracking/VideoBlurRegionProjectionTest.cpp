/*
 * Checks regions that carry a TrackingProjection, which links the canvas a region was measured on
 * (the anchor) with the canvas it is shown on (the target). The tests cover the stored form, the
 * validity rules and the way from a measured box to a shown box and a pixel rectangle, then back
 * again when a correction is stored as a manual key. They move from equal canvases to a different
 * clock and then to a vertical crop, with expected values worked out by hand from the pixel sizes.
 */
#include "tracking/VideoBlurRegion.h"

#include "reframe/VerticalReframe.h"
#include "tracking/TrackingReprojection.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// All canvases made here share source and size, so two of them differ just in the clock letter,
// which stands for another time base.
TrackingCanvasState canvas(QChar clock = u'c') {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, clock);
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    return state;
}

// A region measured on the canvas it is shown on.
VideoBlurRegion identityRegion() {
    VideoBlurRegion r{.start = 0, .end = 10, .box = {0.25, 0.25, 0.5, 0.5}};
    // The same canvas on both sides is what makes "geometryIdentity" true in the stored form
    // below.
    r.trackingProjection = TrackingProjection::make(canvas(), canvas());
    return r;
}

// A region whose track was measured on another time base: the canvases differ.
VideoBlurRegion remappedRegion() {
    VideoBlurRegion r = identityRegion();
    // The clocks differ, so a time map is needed to get from one to the other. This one covers
    // display times 0 to 10, the whole range of the region.
    r.trackingProjection =
        TrackingProjection::make(canvas(), canvas(u'd'), std::nullopt, std::nullopt, std::nullopt,
                                 CowVector<TrackingAnchorTimeMap>{{0, 10, 0}});
    return r;
}

TEST(VideoBlurRegionProjection, StoredForm) {
    // Used for both anchor and target, as identityRegion() projects a canvas onto itself.
    const std::string state = R"({"autoZooms":[],"clockIdentity":")" + std::string(64, 'c') +
                              R"(","sourceHeight":1080,"sourceIdentity":")" + std::string(64, 'a') +
                              R"(","sourceWidth":1920})";
    const std::string golden =
        R"({"blurEnabled":true,"box":{"height":0.5,"width":0.5,"x":0.25,"y":0.25},"enabled":true,)"
        R"("end":10,"exposure":0,"fadesIn":false,"id":"11111111-2222-4333-8444-555555555555",)"
        R"("inverted":false,"manualKeys":[],"mode":"rectangle","saturation":1,"start":0,)"
        R"("strength":20,"trackingProjection":{"anchor":)" +
        state + R"(,"geometryIdentity":true,"target":)" + state + R"(},"usesFullFrame":false})";
    VideoBlurRegion expected = identityRegion();
    // identityRegion() sets no id, so it gets the one from the text before the comparison.
    expected.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(decode<VideoBlurRegion>(parseJson(golden)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), golden);

    Json broken = parseJson(golden);
    // "geometryIdentity" is required although both canvases are there to compare, and the error
    // path must name it inside its parent.
    broken["trackingProjection"].erase("geometryIdentity");
    try {
        decode<VideoBlurRegion>(broken);
        // Reached when decoding did not throw; without it the test would pass without checking
        // anything.
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "trackingProjection.geometryIdentity");
    }
}

TEST(VideoBlurRegionProjection, Validity) {
    EXPECT_TRUE(identityRegion().isValid());
    EXPECT_TRUE(remappedRegion().isValid());

    VideoBlurRegion outside = identityRegion();
    // With a projection, centres and keys may lie outside 0…1, since what leaves the measured
    // frame can still matter on another canvas. The freedom has a limit: a centre at 4097 is
    // refused below.
    outside.samples = CowVector<ReframeSample>{{0, 1.5, -0.2, true, ReframeSample::Center{-3, 2}}};
    outside.manualKeys = {{QUuid::createUuid(), 1, {-0.5, 1.2, 0.3, 0.3}}};
    EXPECT_TRUE(outside.isValid());
    outside.samples = CowVector<ReframeSample>{{0, 4097, 0.5, true, std::nullopt}};
    EXPECT_FALSE(outside.isValid());

    VideoBlurRegion targeted = identityRegion();
    targeted.targetMediaID = QUuid::createUuid();
    EXPECT_FALSE(targeted.isValid());

    VideoBlurRegion mismatched = identityRegion();
    // The clocks now differ with no time map between them. remappedRegion() has the same kind of
    // difference and is valid because it brings a map.
    mismatched.trackingProjection->target.clockIdentity = QString(64, u'x');
    EXPECT_FALSE(mismatched.isValid());
}

TEST(VideoBlurRegionProjection, IdentityProjectionPlacesTheBoxAsMeasured) {
    VideoBlurRegion r = identityRegion();
    EXPECT_EQ(r.boxAt(3), r.box);
    EXPECT_TRUE(r.hasProjectedGeometry(3));
    EXPECT_EQ(r.roundedTrackingAnchorRect(3), QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(r.pixelRect(1920, 1080, 3.0, false, true), QRectF(480, 270, 960, 540));

    // With a track the rectangle is one pixel larger to the right and below: it ends at 480 + 961
    // = 1441 instead of 1440, and at 270 + 541 = 811 instead of 810.
    r.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    EXPECT_EQ(r.roundedTrackingAnchorRect(3),
              QRectF(480.0 / 1920, 270.0 / 1080, 961.0 / 1920, 541.0 / 1080));
    EXPECT_EQ(r.pixelRect(1920, 1080, 3.0, false, true), QRectF(480, 270, 961, 541));
    // Drawn at half size, the grown box is still cut to the frame.
    r.samples = CowVector<ReframeSample>{{0, 0.75, 0.75, true, std::nullopt}};
    // The box covers 480…960 by 270…540 here. It grows by one pixel to the left and above, but
    // stops at the frame on the other sides: 479 + 481 = 960 and 269 + 271 = 540.
    EXPECT_EQ(r.pixelRect(960, 540, 3.0, false, false), QRectF(479, 269, 481, 271));
    EXPECT_EQ(r.pixelRect(960, 540, 3.0, false, true), QRectF(479, 269, 481, 271));

    // A track outside the frame (kept with a projection) is drawn unclamped, then clipped.
    r.samples = CowVector<ReframeSample>{{0, 1.1, 0.5, true, std::nullopt}};
    const SubjectBox raw = r.rawBox(3);
    // The centre less half the width: 1.1 − 0.25 = 0.85. The right edge is then at 1.35, or about
    // pixel 2592 of 1920, and the last argument of pixelRect() decides whether it is cut off.
    EXPECT_NEAR(raw.x, 0.85, 1e-12);
    EXPECT_EQ(raw.y, 0.25);
    const QRectF unclipped = r.pixelRect(1920, 1080, 3.0, false, false);
    EXPECT_GT(unclipped.right(), 1920);
    EXPECT_EQ(r.pixelRect(1920, 1080, 3.0, false, true).right(), 1920);

    // The drawn box becomes a manual key. It passes through the projection on its way, so the
    // width is compared with a tolerance.
    const VideoBlurRegion corrected = identityRegion().correcting({0.1, 0.1, 0.2, 0.2}, 2, 0.01);
    ASSERT_EQ(corrected.manualKeys.size(), 1u);
    EXPECT_NEAR(corrected.manualKeys[0].box.width, 0.2, 1e-15);
    EXPECT_EQ(corrected.manualKeys[0].box.x, 0.1);
}

TEST(VideoBlurRegionProjection, RemappedClockPlacesTheBoxOnlyInsideItsMaps) {
    // The maps keep display times [0, 5) only: later times have no anchor time.
    VideoBlurRegion r = identityRegion();
    r.trackingProjection =
        TrackingProjection::make(canvas(), canvas(u'd'), std::nullopt, std::nullopt, std::nullopt,
                                 CowVector<TrackingAnchorTimeMap>{{0, 5, 0}});
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.boxAt(3), r.box);
    EXPECT_TRUE(r.hasProjectedGeometry(3));
    EXPECT_EQ(r.pixelRect(1920, 1080, 3.0, false, true), QRectF(480, 270, 960, 540));

    // Time 7 has no anchor time, so nothing can be placed: the box is empty, the pixel rectangle
    // is zero and a correction returns the region unchanged instead of storing a key at a wrong
    // time.
    EXPECT_EQ(r.boxAt(7), SubjectBox{});
    EXPECT_FALSE(r.hasProjectedGeometry(7));
    EXPECT_EQ(r.pixelRect(1920, 1080, 7.0, false, true), QRectF(0, 0, 0, 0));
    EXPECT_EQ(r.correcting({0.1, 0.1, 0.2, 0.2}, 7, 0.01), r);
    // The anchor rectangle needs only the anchor canvas.
    EXPECT_EQ(r.roundedTrackingAnchorRect(7), QRectF(0.25, 0.25, 0.5, 0.5));
    // Without a time the static box is used, no projection applied.
    EXPECT_EQ(r.pixelRect(1920, 1080, std::nullopt, false, true), QRectF(480, 270, 960, 540));
    // A region without a projection has no anchor canvas to round on, so there is no rectangle.
    EXPECT_FALSE(VideoBlurRegion{}.roundedTrackingAnchorRect(0));
}

TEST(VideoBlurRegionProjection, RegionMeasuredOnTheWholeFrameIsDrawnInTheVerticalCrop) {
    // The 9:16 window of a 1920 × 1080 source stands at x 420…1014, y 12…1068.
    TrackingCanvasState cropped = canvas();
    VerticalReframe plan;
    plan.end = 10;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.outputWidth = 1080;
    // Two equal samples keep the window still over the whole range. Its centre is (420 + 1014) / 2
    // = 717, and 594 × 1056 pixels give the 9:16 shape.
    plan.samples = CowVector<ReframeSample>{{0, 717.0 / 1920, 0.5, true, std::nullopt},
                                            {10, 717.0 / 1920, 0.5, true, std::nullopt}};
    cropped.plan = plan;
    // Source pixels (519, 276) to (717, 540): the upper left quarter of the window.
    VideoBlurRegion r{
        .start = 0, .end = 10, .box = {519.0 / 1920, 276.0 / 1080, 198.0 / 1920, 264.0 / 1080}};
    r = TrackingReprojection::projecting(r, canvas(), cropped, 3);
    ASSERT_TRUE(r.isValid());
    const SubjectBox shown = r.boxAt(3);
    // Measured from the window's corner: 519 − 420 = 99 of 594 across and 276 − 12 = 264 of 1056
    // down. On the 1080 × 1920 output that makes x 180, y 480, width 360 and height 480.
    EXPECT_NEAR(shown.x, 99.0 / 594, 1e-12);
    EXPECT_NEAR(shown.y, 264.0 / 1056, 1e-12);
    EXPECT_NEAR(shown.width, 198.0 / 594, 1e-12);
    EXPECT_NEAR(shown.height, 264.0 / 1056, 1e-12);
    EXPECT_TRUE(r.hasProjectedGeometry(3));
    EXPECT_EQ(r.pixelRect(1080, 1920, 3.0, false, true), QRectF(180, 480, 360, 480));

    // A box drawn in the crop is stored as measured on the whole frame.
    const VideoBlurRegion corrected = r.correcting({0.5, 0.5, 0.25, 0.25}, 4, 0.01);
    ASSERT_EQ(corrected.manualKeys.size(), 1u);
    const SubjectBox key = corrected.manualKeys[0].box;
    // The way back through the window: 420 + 0.5 × 594 = 717 across, 12 + 0.5 × 1056 = 540 down,
    // and a width of 0.25 × 594 = 148.5 pixels.
    EXPECT_NEAR(key.x * 1920, 717, 1e-9);
    EXPECT_NEAR(key.y * 1080, 540, 1e-9);
    EXPECT_NEAR(key.width * 1920, 148.5, 1e-9);
}

} // namespace
} // namespace morvane

/*
 * Checks the transform that the zooms of a canvas apply at one time around one point, in fractions
 * of the canvas. The point has two uses: it picks the zoom in force there, and the transform that
 * comes back is then applied to such points. The tests cover when there is no zoom, which of
 * several zooms is taken, the exact numbers of a doubled zoom, and the inverse, also under a tilt.
 * The last test takes the size, plan and zooms from a canvas state and expects the same numbers.
 */
#include "tracking/TrackingReprojection.h"

#include "CanvasTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

using TrackingReprojection::Affine;

// Round even sizes, so that the fractions used with the exact comparisons below become whole
// pixels and rounding to pixels does not blur the expected values.
constexpr std::int64_t W = 1000;
constexpr std::int64_t H = 2000;

// Passes no 9:16 plan, so a zoom's place follows from the zoom itself. With inverse set, the
// returned transform leads from the zoomed picture back to the unzoomed one.
Affine zoomAt(const std::vector<VideoAutoZoom>& zooms, double at, QPointF p, bool inverse = false) {
    return TrackingReprojection::zoomTransform(W, H, std::nullopt, zooms, at, p, inverse);
}

// A ×2 zoom confined to a rectangle of the canvas (not the whole canvas).
VideoAutoZoom confined(SubjectBox viewport, double scale = 2) {
    VideoAutoZoom zoom = test::wholeCanvasZoom(scale);
    zoom.canvasViewport = viewport;
    return zoom;
}

void expectPoint(const QPointF& actual, const QPointF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
}

// Each row takes the zoom out of force in a different way, and the answer must be the exact
// identity, not one that is merely close.
TEST(TrackingReprojectionZoom, NoZoomInForceIsTheIdentity) {
    VideoAutoZoom disabled = test::wholeCanvasZoom();
    disabled.enabled = false;
    VideoAutoZoom tracked = test::wholeCanvasZoom();
    tracked.tracking = VideoAutoZoomTracking{};
    tracked.tracking->layoutInvalidated = true;
    struct Case {
        const char* name;
        std::vector<VideoAutoZoom> zooms;
        double at;
    };
    // The end of a zoom is exclusive, hence no zoom at 10 in the third row. The name is printed on
    // failure, as the rows share one check.
    for (const Case& c : {Case{"none", {}, 5}, Case{"disabled", {disabled}, 5},
                          Case{"ended", {test::wholeCanvasZoom()}, 10},
                          Case{"incompatible tracking", {tracked}, 5}})
        EXPECT_EQ(zoomAt(c.zooms, c.at, {0.5, 0.5}), Affine{}) << c.name;
}

TEST(TrackingReprojectionZoom, ADoubledZoomKeepsItsViewportCentre) {
    // For each axis the result is 2x − 0.5. The middle stays at 0.5, while 0.1 goes to −0.3 and
    // leaves the canvas.
    const Affine whole = zoomAt({test::wholeCanvasZoom()}, 5, {0.1, 0.1});
    EXPECT_EQ(whole, (Affine{2, 2, -0.5, -0.5}));
    expectPoint(whole.point({0.5, 0.5}), {0.5, 0.5});

    // The viewport (200, 400, 400, 800) scales about its own origin and moves back by the crop
    // of half its size: its centre (400, 800) stays.
    const Affine inside = zoomAt({confined({0.2, 0.2, 0.4, 0.4})}, 5, {0.4, 0.4});
    expectPoint(inside.point({0.4, 0.4}), {0.4, 0.4});
    EXPECT_EQ(inside.xScale, 2);
}

TEST(TrackingReprojectionZoom, ThePointChoosesTheZoom) {
    // The viewports cover x 0…0.5 and 0.25…0.75 and overlap in 0.25…0.5. The different scales, 2
    // and 3, show which zoom was taken.
    const VideoAutoZoom left = confined({0, 0, 0.5, 1});
    const VideoAutoZoom middle = confined({0.25, 0, 0.5, 1}, 3);
    const std::vector<VideoAutoZoom> both{left, middle};
    // x = 0.3 is in both viewports and the zoom listed first wins. Next, 0.6 is in the second one
    // alone, and 0.9 is in neither, which gives the identity.
    EXPECT_EQ(zoomAt(both, 5, {0.3, 0.5}).xScale, 2);
    EXPECT_EQ(zoomAt(both, 5, {0.6, 0.5}).xScale, 3);
    EXPECT_EQ(zoomAt(both, 5, {0.9, 0.5}), Affine{});
    // Maximum edges are exclusive: x = 0.5 is the right zoom's.
    EXPECT_EQ(zoomAt(both, 5, {0.5, 0.5}).xScale, 3);
    // A whole-canvas zoom listed first wins everywhere, also inside the other's viewport.
    EXPECT_EQ(zoomAt({test::wholeCanvasZoom(1.5), left}, 5, {0.3, 0.5}).xScale, 1.5);
}

TEST(TrackingReprojectionZoom, InverseUndoesTheForwardMap) {
    VideoAutoZoom turned = confined({0.1, 0.2, 0.6, 0.5}, 1.7);
    VideoAutoZoomTilt tilt;
    tilt.setAxes(12, -7);
    tilt.pivotX = 0.3;
    turned.tilt = tilt;
    // The times lie near the start, in the middle and near the end of the zooms. Both points are
    // inside the tilted zoom's viewport, x 0.1…0.7 and y 0.2…0.7; outside it the round trip would
    // prove nothing.
    for (const VideoAutoZoom& zoom : {test::wholeCanvasZoom(2.5, 0.2, 0.9), turned})
        for (const double at : {0.2, 5.0, 9.7})
            for (const QPointF p : {QPointF(0.3, 0.5), QPointF(0.55, 0.45)}) {
                const Affine forward = zoomAt({zoom}, at, p);
                const Affine back = zoomAt({zoom}, at, p, true);
                // Both orders are tried, since a projective map applies its division in each
                // direction and an error there could hide in one of them.
                expectPoint(forward.point(back.point(p)), p);
                expectPoint(back.point(forward.point(p)), p);
            }
    // The tilt makes the map projective.
    EXPECT_FALSE(zoomAt({turned}, 5, {0.3, 0.5}).isSimple());
}

TEST(TrackingReprojectionZoom, ACanvasZoomsWithItsOwnSizePlanAndZooms) {
    const TrackingCanvasState state = test::canvas(std::nullopt, {test::wholeCanvasZoom()});
    // Forward is 2x − 0.5, so the inverse is 0.5x + 0.25: 0.1 goes to −0.3 and comes back to 0.1.
    EXPECT_EQ(TrackingReprojection::zoom(state, 5, {0.1, 0.9}), (Affine{2, 2, -0.5, -0.5}));
    EXPECT_EQ(TrackingReprojection::zoom(state, 5, {0.1, 0.9}, true),
              (Affine{0.5, 0.5, 0.25, 0.25}));
}

} // namespace
} // namespace morvane

#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoAutoZoomRenderer.h"
#include "tracking/VideoTiltRenderer.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace morvane {
namespace {

using VideoTiltRenderer::Matrix;

// Fully zoomed in over [1, 9): both ramps end by 1.5 and start at 8.5.
VideoAutoZoom zoomIn(double scale = 2) {
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 10;
    zoom.scale = scale;
    return zoom;
}

VideoAutoZoom tilted(double horizontal, double vertical, bool fill = false, double pivotX = 0.5,
                     double pivotY = 0.5) {
    VideoAutoZoom zoom = zoomIn();
    VideoAutoZoomTilt tilt;
    tilt.setAxes(horizontal, vertical);
    tilt.fillSpace = fill;
    tilt.pivotX = pivotX;
    tilt.pivotY = pivotY;
    zoom.tilt = tilt;
    return zoom;
}

QPointF mapped(const Matrix& m, QPointF p) {
    const double den = m[6] * p.x() + m[7] * p.y() + m[8];
    return {(m[0] * p.x() + m[1] * p.y() + m[2]) / den, (m[3] * p.x() + m[4] * p.y() + m[5]) / den};
}

void expectMatrix(const Matrix& actual, const Matrix& expected, double tolerance) {
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

TEST(VideoTiltGeometry, HorizontalTurnAboutTheCentre) {
    const Matrix m = VideoTiltRenderer::normalizedMatrix(1920, 1080, tilted(10, 0), 5);
    expectMatrix(m, {1.074883, 0, -0.014750, 0.045382, 1.045382, -0.022691, 0.090764, 0, 1}, 5e-7);
    const QPointF topRight = mapped(m, {1, 0});
    EXPECT_NEAR(topRight.x(), 0.971917, 5e-7);
    EXPECT_NEAR(topRight.y(), 0.020803, 5e-7);
    EXPECT_NEAR(mapped(m, {0, 1}).y(), 1.022691, 5e-7);
    EXPECT_NEAR(mapped(m, {0.5, 0.5}).x(), 0.5, 1e-12);
    EXPECT_NEAR(mapped(m, {0.5, 0.5}).y(), 0.5, 1e-12);

    // Filling the canvas enlarges the picture by s ≈ 1.059830 about the centre, so the shrunk
    // right edge lands just outside it.
    const Matrix filled = VideoTiltRenderer::normalizedMatrix(1920, 1080, tilted(10, 0, true), 5);
    EXPECT_NEAR(mapped(filled, {1, 0}).x(), 1.000152, 5e-7);
    EXPECT_NEAR(mapped(filled, {0.5, 0.5}).x(), 0.5, 1e-12);
}

TEST(VideoTiltGeometry, AnglesFollowTheWeightAndThePivotStays) {
    const VideoAutoZoom zoom = tilted(10, -6, false, 0.3, 0.7);
    const VideoTiltRenderer::Angles full = VideoTiltRenderer::angles(zoom, 5);
    EXPECT_NEAR(full.horizontal, 10 * std::numbers::pi / 180, 1e-12);
    EXPECT_NEAR(full.vertical, -6 * std::numbers::pi / 180, 1e-12);
    // At the zoom's first instant its weight is 0: no tilt, whatever the pivot.
    expectMatrix(VideoTiltRenderer::normalizedMatrix(1920, 1080, zoom, 0),
                 {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-15);
    EXPECT_EQ(VideoTiltRenderer::angles(zoomIn(), 5).horizontal, 0);

    const Matrix m = VideoTiltRenderer::normalizedMatrix(1920, 1080, zoom, 5);
    EXPECT_NEAR(mapped(m, {0.3, 0.7}).x(), 0.3, 1e-12);
    EXPECT_NEAR(mapped(m, {0.3, 0.7}).y(), 0.7, 1e-12);
}

TEST(VideoTiltGeometry, VerticalTurnIsTheHorizontalOneWithAxesSwapped) {
    const Matrix h = VideoTiltRenderer::normalizedMatrix(1080, 1920, 0.2, false, false);
    const Matrix v = VideoTiltRenderer::normalizedMatrix(1920, 1080, 0.2, true, false);
    expectMatrix(v, {h[4], h[3], h[5], h[1], h[0], h[2], h[7], h[6], h[8]}, 0);
    // A positive vertical turn grows the top edge and shrinks the bottom one.
    EXPECT_LT(mapped(v, {0, 0}).x(), mapped(v, {0, 1}).x());
}

TEST(VideoAutoZoomGeometry, TheFirstActiveZoomDecidesTheIntegerZoom) {
    using Geometry = VideoAutoZoomRenderer::Geometry;
    const std::vector<VideoAutoZoom> one{zoomIn(1.5)};
    // 2 × ⌈1.5 × 1921 × 0.5⌉ = 2882, always even.
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(1921, 1080, one, 5).scaledWidth, 2882);
    // The weighted scale is exactly 1 at the zoom's start: the identity on an even frame, one
    // pixel of stretch on an odd one.
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(1920, 1080, one, 0), (Geometry{1920, 1080, 0, 0}));
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(1921, 1080, one, 0).scaledWidth, 1922);
    // A zoom ending at the time is over; a centred ×2 zoom crops half a frame in.
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(1920, 1080, one, 10), (Geometry{1920, 1080, 0, 0}));
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(1920, 1080, std::vector{zoomIn()}, 5),
              (Geometry{3840, 2160, 960, 540}));

    // Only the first enabled active zoom counts, even when it cannot be drawn.
    VideoAutoZoom broken = zoomIn();
    broken.scale = 0;
    VideoAutoZoom disabled = zoomIn(3);
    disabled.enabled = false;
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(100, 100, std::vector{disabled, zoomIn()}, 5),
              (Geometry{200, 200, 50, 50}));
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(100, 100, std::vector{broken, zoomIn()}, 5),
              (Geometry{100, 100, 0, 0}));
    EXPECT_EQ(VideoAutoZoomRenderer::geometry(0, 100, one, 5), (Geometry{0, 100, 0, 0}));
    EXPECT_EQ(
        VideoAutoZoomRenderer::geometry(100, 100, std::vector<VideoAutoZoom>(129, zoomIn()), 5),
        (Geometry{100, 100, 0, 0}));
}

TEST(VideoAutoZoomGeometry, PixelViewportsSnapToEvenPixels) {
    VideoAutoZoom zoom = zoomIn();
    zoom.canvasViewport = SubjectBox{0.1003, 0.25, 0.5, 0.5};
    // 0.1003 × 1080 = 108.3 → 108; 0.6003 × 1080 = 648.3 → 648.
    EXPECT_EQ(VideoAutoZoomRenderer::pixelViewport(zoom, 1080, 1920, 5, std::nullopt),
              QRectF(108, 480, 540, 960));
    // A viewport narrower than a pixel still gets two, cut to the canvas.
    zoom.canvasViewport = SubjectBox{0.9995, 0, 0.0001, 1};
    EXPECT_EQ(VideoAutoZoomRenderer::pixelViewport(zoom, 1080, 1920, 5, std::nullopt),
              QRectF(1078, 0, 2, 1920));
    EXPECT_FALSE(VideoAutoZoomRenderer::pixelViewport(zoom, 1, 1920, 5, std::nullopt));
    // A panel zoom without a plan has nowhere to go.
    VideoAutoZoom panel = zoomIn();
    panel.scope = VideoAutoZoomScope::panel;
    panel.panelID = QUuid::createUuid();
    EXPECT_FALSE(VideoAutoZoomRenderer::pixelViewport(panel, 1080, 1920, 5, std::nullopt));
}

} // namespace
} // namespace morvane

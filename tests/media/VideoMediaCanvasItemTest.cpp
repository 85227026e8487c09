#include "media/VideoMediaCanvasItem.h"

#include "core/VideoObjectCanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << "y";
}

// A 1080 × 1920 output of a 9:16 plan shown 225 × 400 points in the middle of a 425-point-wide
// view, with a 540 × 960 overlay frame at (270, 480).
VideoMediaCanvasItem portrait() {
    VideoMediaCanvasItem item;
    item.frame = QRectF(270, 480, 540, 960);
    item.canvas = QRectF(100, 0, 225, 400);
    item.pixels = QSizeF(1080, 1920);
    return item;
}

TEST(VideoMediaCanvasItem, TheFrameIsShownOnThePicturesRectangle) {
    VideoMediaCanvasItem item = portrait();
    EXPECT_EQ(item.displayFrame(), QRectF(156.25, 100, 112.5, 200));
    const std::array<QPointF, 4> corners = item.displayCorners();
    expectNear(corners[0], {156.25, 100});
    expectNear(corners[1], {268.75, 100});
    expectNear(corners[2], {268.75, 300});
    expectNear(corners[3], {156.25, 300});
    expectNear(item.rawPivot(), {212.5, 200});
    expectNear(item.pivot(), {212.5, 200});
    // 22 points beyond the top-right corner, along the diagonal from the bottom-left one.
    const QPointF diagonal(112.5, -200);
    expectNear(VideoObjectCanvasGeometry::rotationHandle(corners),
               corners[1] + diagonal / std::hypot(112.5, 200) * 22);

    // Turned a quarter about a pivot in its top-left quarter.
    VideoOverlayTransform turned;
    turned.rotationDegrees = 90;
    turned.pivotX = 0.25;
    turned.pivotY = 0.25;
    item.overlay.transform = turned;
    const QPointF pivot(156.25 + 28.125, 150);
    expectNear(item.rawPivot(), pivot);
    // The top-left corner, 28.125 left and 50 above the pivot, turns to 50 right and 28.125 up.
    expectNear(item.displayCorners()[0], pivot + QPointF(50, -28.125));
}

TEST(VideoMediaCanvasItem, AZoomMovesTheOutlineAndThePivotButNotTheFrame) {
    VideoMediaCanvasItem item = portrait();
    // 2× about the picture's centre, in its normalised coordinates.
    item.zoomProjection.xScale = 2;
    item.zoomProjection.yScale = 2;
    item.zoomProjection.xOffset = -0.5;
    item.zoomProjection.yOffset = -0.5;
    const QPointF centre(212.5, 200);
    EXPECT_EQ(item.displayFrame(), QRectF(156.25, 100, 112.5, 200));
    const std::array<QPointF, 4> corners = item.displayCorners();
    expectNear(corners[0], centre + 2 * (QPointF(156.25, 100) - centre));
    expectNear(corners[2], centre + 2 * (QPointF(268.75, 300) - centre));
    expectNear(item.pivot(), centre);
    expectNear(item.displayed(QPointF(100, 0)), QPointF(100 - 112.5, -200));
    expectNear(item.unzoomed(item.displayed(QPointF(150, 120))), QPointF(150, 120));
    // The handle stays 22 points beyond the zoomed corner.
    const QPointF handle = VideoObjectCanvasGeometry::rotationHandle(corners);
    EXPECT_NEAR(std::hypot(handle.x() - corners[1].x(), handle.y() - corners[1].y()), 22, 1e-9);

    // A zoom without an inverse leaves points as they are when unzoomed.
    item.zoomProjection = {};
    item.zoomProjection.xScale = 0;
    expectNear(item.unzoomed(QPointF(150, 120)), QPointF(150, 120));
}

TEST(VideoMediaCanvasItem, GeometryThatCannotBeShownCollapsesOntoOnePoint) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        QRectF frame;
        QSizeF pixels;
    } cases[] = {
        {"null frame", QRectF(), QSizeF(1080, 1920)},
        {"infinite frame", QRectF(0, 0, inf, 10), QSizeF(1080, 1920)},
        {"no output width", QRectF(270, 480, 540, 960), QSizeF(0, 1920)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        VideoMediaCanvasItem item = portrait();
        item.frame = each.frame;
        item.pixels = each.pixels;
        EXPECT_EQ(item.displayFrame(), QRectF());
        const std::array<QPointF, 4> corners = item.displayCorners();
        for (const QPointF& corner : corners)
            EXPECT_EQ(corner, corners[0]);
        EXPECT_EQ(VideoObjectCanvasGeometry::rotationHandle(corners), corners[0]);
        EXPECT_EQ(item.pivot(), corners[0]);
    }
}

} // namespace
} // namespace morvane

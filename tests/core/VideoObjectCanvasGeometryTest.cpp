#include "core/VideoObjectCanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvane {
namespace {

namespace G = VideoObjectCanvasGeometry;

TEST(VideoObjectCanvasGeometry, TheRotationHandleLies22PointsBeyondTheTopRightCorner) {
    const struct {
        const char* name;
        std::vector<QPointF> corners;
        QPointF handle;
    } cases[] = {
        // Along the diagonal (100, −100) from the bottom-left corner.
        {"square",
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}},
         QPointF(100, 0) + QPointF(1, -1) * (22 / std::sqrt(2.0))},
        // A quarter turn clockwise: the top-right corner is at the bottom right now.
        {"turned",
         {{100, 0}, {100, 100}, {0, 100}, {0, 0}},
         QPointF(100, 100) + QPointF(1, 1) * (22 / std::sqrt(2.0))},
        // A diagonal shorter than a point counts as one point long.
        {"tiny",
         {{0, 0}, {0.3, 0}, {0.3, 0.4}, {0, 0.4}},
         QPointF(0.3, 0) + QPointF(0.3, -0.4) * 22},
        {"collapsed", {{5, 7}, {5, 7}, {5, 7}, {5, 7}}, QPointF(5, 7)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const QPointF handle = G::rotationHandle(each.corners);
        EXPECT_NEAR(handle.x(), each.handle.x(), 1e-9);
        EXPECT_NEAR(handle.y(), each.handle.y(), 1e-9);
    }
}

TEST(VideoObjectCanvasGeometry, OutlineAndHitAreas) {
    const std::vector<QPointF> diamond{{50, 0}, {100, 50}, {50, 100}, {0, 50}};
    const QPainterPath outline = G::path(diamond);
    EXPECT_TRUE(outline.contains(QPointF(50, 50)));
    EXPECT_FALSE(outline.contains(QPointF(10, 10))) << "inside the bounds, outside the outline";
    EXPECT_TRUE(G::path({}).isEmpty());

    // A circle of the given diameter, its edge included.
    EXPECT_TRUE(G::hit({12, 0}, {0, 0}, 24));
    EXPECT_FALSE(G::hit({12.01, 0}, {0, 0}, 24));
    EXPECT_TRUE(G::hit({7, 7}, {0, 0}, 20));
    EXPECT_FALSE(G::hit({8, 8}, {0, 0}));
}

} // namespace
} // namespace morvane

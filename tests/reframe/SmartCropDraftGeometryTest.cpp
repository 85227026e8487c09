/*
 * Checks how dragging edits a crop region given in fractions of the frame: moves keep its size,
 * resizes keep the opposite corner, and both stay inside the frame.
 */
#include "reframe/SmartCropDraftGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

// Sums such as 0.2 + 0.5 are not exact in binary, hence the tolerance.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-12);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-12);
}

TEST(SmartCropDraftGeometry, MovingAndClampingKeepTheRegionInTheFrame) {
    expectRect(SmartCropDraftGeometry::moved({0.8, 0.8, 0.3, 0.3}, {0.1, 0.1}),
               {0.7, 0.7, 0.3, 0.3});
    expectRect(SmartCropDraftGeometry::moved({0.2, 0.2, 0.3, 0.3}, {-0.5, 0.1}),
               {0, 0.3, 0.3, 0.3});
    // A size has a floor of 0.01, so a flat region can still be grabbed.
    expectRect(SmartCropDraftGeometry::clamped({-0.2, 0.5, 1.5, 0.0}), {0, 0.5, 1, 0.01});
    expectRect(
        SmartCropDraftGeometry::clamped({std::numeric_limits<double>::quiet_NaN(), 0.2, 0.5, 0.5}),
        {0, 0.2, 0.5, 0.5});
}

TEST(SmartCropDraftGeometry, TheDraggedCornerFollowsAndTheOppositeStays) {
    struct Case {
        SmartCropCorner corner;
        QPointF drag;
        QRectF expected;
    };
    const QRectF start(0.2, 0.2, 0.5, 0.5);
    // The first row would put the left edge at 0.8, but it stops 0.01 before the fixed right edge
    // 0.7, at 0.69. In the second, 0.7 + 0.5 stops at 1.
    for (const Case& c : {Case{SmartCropCorner::topLeading, {0.6, 0}, {0.69, 0.2, 0.01, 0.5}},
                          Case{SmartCropCorner::bottomTrailing, {0.5, 0.5}, {0.2, 0.2, 0.8, 0.8}},
                          Case{SmartCropCorner::topTrailing, {-1, -1}, {0.2, 0, 0.01, 0.7}},
                          Case{SmartCropCorner::bottomLeading, {-0.1, 0.1}, {0.1, 0.2, 0.6, 0.6}}})
        expectRect(SmartCropDraftGeometry::resized(start, c.corner, c.drag), c.expected);
}

} // namespace
} // namespace morvane

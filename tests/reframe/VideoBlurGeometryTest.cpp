/*
 * Fixes the numbers for placing a video picture in a view and for dragging a box over it. The
 * canvas function turns a view size, a source size, an optional vertical plan and a time into the
 * rectangle the picture covers. The move function turns a pixel drag into a change of a box held
 * in fractions of the frame. The tests share no state and compare with values worked out by hand.
 */
#include "reframe/VideoBlurGeometry.h"

#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(VideoBlurGeometry, TheCanvasIsThePictureFittedIntoTheView) {
    const QSizeF view(1000, 1000);
    const QSizeF source(1920, 1080);
    // The width decides the scale: 1000 / 1920 turns 1080 into 562.5, and the remaining 437.5 is
    // split into bars of 218.75 above and below.
    expectRect(VideoBlurGeometry::canvas(view, source, std::nullopt, 0),
               QRectF(0, 218.75, 1000, 562.5));
    // Stacked halves fill a 9:16 picture whatever the source's shape, so here the height decides:
    // 1000 × 9 / 16 = 562.5.
    const VerticalReframe halves = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    expectRect(VideoBlurGeometry::canvas(view, source, halves, 1), QRectF(218.75, 0, 562.5, 1000));
}

TEST(VideoBlurGeometry, ACropPlanGivesItsWindowInsideThePicture) {
    VerticalReframe crop = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    // Without the stacked layout the plan shows a single crop window, and the canvas is that
    // window scaled into the fitted source picture, top bar of 218.75 included.
    crop.stackedLayout.reset();
    const QRectF window = crop.cropRect(1);
    const QRectF canvas =
        VideoBlurGeometry::canvas(QSizeF(1000, 1000), QSizeF(1920, 1080), crop, 1);
    expectRect(canvas, QRectF(window.x() / 1920 * 1000, 218.75 + window.y() / 1080 * 562.5,
                              window.width() / 1920 * 1000, window.height() / 1080 * 562.5));
}

TEST(VideoBlurGeometry, SizesWithoutAreaGiveTheZeroRectangle) {
    const struct {
        QSizeF view;
        QSizeF source;
    } table[] = {{{0, 100}, {1920, 1080}},
                 {{100, 0}, {1920, 1080}},
                 {{100, 100}, {0, 1080}},
                 {{100, 100}, {1920, 0}},
                 {{-5, 100}, {1920, 1080}}};
    for (const auto& row : table)
        EXPECT_EQ(VideoBlurGeometry::canvas(row.view, row.source, std::nullopt, 0),
                  QRectF(0, 0, 0, 0));
}

TEST(VideoBlurGeometry, MovesAndResizesStayInsideTheFrame) {
    // The drag is in view pixels, so on a 1000 × 1000 canvas 100 pixels are 0.1. In the first row
    // 0.8 + 0.1 would put the right edge at 1.2, so x falls back to 0.7.
    const struct {
        SubjectBox box;
        QSizeF by;
        bool resizing;
        SubjectBox expected;
    } table[] = {
        // Moving clamps at 1 − width.
        {{0.8, 0.1, 0.3, 0.2}, {100, 0}, false, {0.7, 0.1, 0.3, 0.2}},
        {{0.1, 0.1, 0.3, 0.2}, {-500, -500}, false, {0, 0, 0.3, 0.2}},
        {{0.1, 0.1, 0.3, 0.2}, {100, 200}, false, {0.2, 0.3, 0.3, 0.2}},
        // Resizing floors at the smallest side and stops at the frame's edge.
        {{0.5, 0.5, 0.1, 0.1}, {-200, 0}, true, {0.5, 0.5, 0.025, 0.1}},
        {{0.9, 0, 0.05, 0.05}, {500, 0}, true, {0.9, 0, 0.1, 0.05}},
        {{0.2, 0.2, 0.1, 0.1}, {100, 100}, true, {0.2, 0.2, 0.2, 0.2}},
    };
    for (const auto& row : table) {
        const SubjectBox moved =
            VideoBlurGeometry::moved(row.box, row.by, QSizeF(1000, 1000), row.resizing);
        EXPECT_NEAR(moved.x, row.expected.x, 1e-12);
        EXPECT_NEAR(moved.y, row.expected.y, 1e-12);
        EXPECT_NEAR(moved.width, row.expected.width, 1e-12);
        EXPECT_NEAR(moved.height, row.expected.height, 1e-12);
    }
    // A canvas side of zero or less cannot turn pixels into fractions, so the box comes back
    // unchanged for a move and for a resize.
    const SubjectBox box{0.1, 0.1, 0.3, 0.2};
    EXPECT_EQ(VideoBlurGeometry::moved(box, QSizeF(100, 100), QSizeF(0, 1000), false), box);
    EXPECT_EQ(VideoBlurGeometry::moved(box, QSizeF(100, 100), QSizeF(1000, -1), true), box);
}

TEST(VideoBlurGeometry, SelectionBoxesCompareWithinOneBillionth) {
    const SubjectBox a{0.1, 0.2, 0.3, 0.4};
    // Comparisons with NaN are false, so a check that only looks for a difference above the
    // tolerance would call these boxes equal. NaN has to count as different on either side.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(VideoBlurGeometry::sameSelectionBox(a, a));
    EXPECT_TRUE(VideoBlurGeometry::sameSelectionBox(a, {0.1 + 5e-10, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(VideoBlurGeometry::sameSelectionBox(a, {0.1 + 2e-9, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(VideoBlurGeometry::sameSelectionBox(a, {0.1, 0.2, 0.3, 0.4 + 2e-9}));
    EXPECT_FALSE(VideoBlurGeometry::sameSelectionBox(a, {nan, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(VideoBlurGeometry::sameSelectionBox({0.1, 0.2, nan, 0.4}, a));
}

/*
 * Checks the arithmetic of dragging an outline over a canvas, without creating a widget. A gesture
 * is built from a starting box, a canvas size, a press point and a move-or-resize flag; it is then
 * asked for the box at a pointer position, in fractions of the canvas. The geometry test goes the
 * other way: it turns such fractions into canvas points, then into a drawable frame and a handle.
 */
#include "blur/views/BlurOutlineGesture.h"
#include "blur/views/BlurOutlineGeometry.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// The tolerance absorbs rounding: 0.1 + 64 / 640 need not equal the literal 0.2 in binary floating
// point.
void expectBox(const SubjectBox& box, const SubjectBox& expected) {
    EXPECT_NEAR(box.x, expected.x, 1e-9);
    EXPECT_NEAR(box.y, expected.y, 1e-9);
    EXPECT_NEAR(box.width, expected.width, 1e-9);
    EXPECT_NEAR(box.height, expected.height, 1e-9);
}

} // namespace

// Drags on a 640 × 480 canvas whose pointer was pressed at (100, 100).
TEST(BlurOutlineGesture, MovesAndResizesWithinTheFrameFromTheBoxAtItsStart) {
    // A shift is the pointer's way divided by the canvas side. From x 100 to 164 is 64 / 640 =
    // 0.1, so x goes from 0.1 to 0.2. From 100 to 400 would add about 0.47 to 0.7, but x is held
    // at 1 − 0.2 = 0.8.
    const struct {
        const char* name;
        SubjectBox initial;
        QSizeF canvas;
        bool resizing;
        QPointF to;
        SubjectBox expected;
    } cases[] = {
        {"moved right by 64 points",
         {0.1, 0.2, 0.2, 0.3},
         {640, 480},
         false,
         {164, 100},
         {0.2, 0.2, 0.2, 0.3}},
        {"a box 0.2 wide at x 0.7 stops at 0.8",
         {0.7, 0.2, 0.2, 0.3},
         {640, 480},
         false,
         {400, 100},
         {0.8, 0.2, 0.2, 0.3}},
        {"moved up past the top stops at 0",
         {0.7, 0.2, 0.2, 0.3},
         {640, 480},
         false,
         {100, -300},
         {0.7, 0, 0.2, 0.3}},
        {"resized smaller than 0.025 keeps 0.025",
         {0.5, 0.5, 0.2, 0.2},
         {640, 480},
         true,
         {-500, -500},
         {0.5, 0.5, 0.025, 0.025}},
        {"resized past the edge reaches 1 − x",
         {0.6, 0.7, 0.2, 0.2},
         {640, 480},
         true,
         {900, 900},
         {0.6, 0.7, 0.4, 0.3}},
        {"a canvas without area leaves the box",
         {0.6, 0.7, 0.2, 0.2},
         {0, 0},
         false,
         {300, 300},
         {0.6, 0.7, 0.2, 0.2}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const BlurOutlineGesture gesture{each.initial, each.canvas, {100, 100}, each.resizing};
        expectBox(gesture.boxAt(each.to), each.expected);
    }
}

TEST(BlurOutlineGesture, EachBoxComesFromTheWholeWaySinceThePress) {
    // With the press at the origin, the pointer position is the way itself.
    const BlurOutlineGesture gesture{{0.7, 0.2, 0.2, 0.3}, {640, 480}, {0, 0}, false};
    // Held at the edge on the way out, then back: the way back counts from the press.
    expectBox(gesture.boxAt({300, 0}), {0.8, 0.2, 0.2, 0.3});
    // 0.7 − 64 / 640 = 0.6. Counting on from the held 0.8 would give 0.8 − 364 / 640, about 0.23.
    expectBox(gesture.boxAt({-64, 0}), {0.6, 0.2, 0.2, 0.3});
    expectBox(gesture.boxAt({0, 0}), {0.7, 0.2, 0.2, 0.3});
}

TEST(BlurOutlineGeometry, TheBoxOnTheCanvasWithAOnePointFrameAtLeast) {
    const QRectF canvas(20, 10, 400, 200);
    // x is 20 + 0.25 × 400 = 120 and y is 10 + 0.5 × 200 = 110: the canvas origin is added after
    // scaling.
    EXPECT_EQ(BlurOutlineGeometry::rect({0.25, 0.5, 0.5, 0.25}, canvas), QRectF(120, 110, 200, 50));
    EXPECT_EQ(BlurOutlineGeometry::frame(QRectF(120, 110, 200, 50)), QRectF(120, 110, 200, 50));
    // 0.001 of 400 points is 0.4 of a point: drawn one point wide around the same centre.
    const QRectF thin = BlurOutlineGeometry::rect({0.25, 0.5, 0.001, 0.25}, canvas);
    const QRectF frame = BlurOutlineGeometry::frame(thin);
    EXPECT_DOUBLE_EQ(frame.width(), 1);
    EXPECT_DOUBLE_EQ(frame.height(), 50);
    EXPECT_DOUBLE_EQ(frame.center().x(), thin.center().x());
    EXPECT_DOUBLE_EQ(frame.center().y(), thin.center().y());
    // The handle sits inside the bottom-right corner.
    EXPECT_EQ(BlurOutlineGeometry::handle(QRectF(120, 110, 200, 50)), QRectF(299, 139, 21, 21));
}

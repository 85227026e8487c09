/*
 * Checks the transparent layer that turns a click on the canvas into a fraction of the picture.
 * setCanvas() supplies the picture rectangle and the enabled flag, a press inside it is held as
 * pending, and a release inside it calls onPick with the position divided by the picture's size.
 * The tests look at two separate barriers: which widget Qt would give a click to, and what the
 * layer does with events sent to it directly.
 */
#include "zoom/views/VideoCanvasPointInput.h"

#include "controls/PointerEvents.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace morvane {
namespace {

// A 400 × 300 window with a widget beneath the layer; the picture lies at (40, 30) 320 × 240.
class CanvasPointInput : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        // Created before the input, so it lies lower in the stacking order; childAt() finds it
        // only where the input lets the point through.
        beneath = new QWidget(&window);
        beneath->setGeometry(0, 0, 400, 300);
        input = new VideoCanvasPointInput(&window);
        input->setGeometry(0, 0, 400, 300);
        input->onPick = [this](QPointF at) { picks.push_back(at); };
        input->setCanvas(picture, true);
        window.show();
    }

    void click(QPointF press, QPointF release) {
        test::press(*input, press);
        test::release(*input, release);
    }
    // The widget a click at `at` of the window goes to.
    QWidget* receiver(QPoint at) { return window.childAt(at); }

    const QRectF picture{40, 30, 320, 240};
    QWidget window;
    QWidget* beneath = nullptr;
    VideoCanvasPointInput* input = nullptr;
    std::vector<QPointF> picks;
};

TEST_F(CanvasPointInput, AClickReleasedInsideThePictureReportsItsFractionFromTheTopLeftCorner) {
    // The picture is half-open: the left and top edges count, the right edge at 40 + 320 = 360 and
    // the bottom edge at 30 + 240 = 270 do not. Both press and release must be inside, but only
    // the release decides the fraction, so a press at (100, 100) released at (200, 150) gives 160
    // / 320 and 120 / 240. An empty expectation means no pick.
    const struct {
        const char* name;
        QPointF press;
        QPointF release;
        std::optional<QPointF> expected;
    } cases[] = {
        {"the top-left corner", {40, 30}, {40, 30}, QPointF(0, 0)},
        {"the left edge", {40, 150}, {40, 150}, QPointF(0, 0.5)},
        {"the top edge", {200, 30}, {200, 30}, QPointF(0.5, 0)},
        {"the middle", {200, 150}, {200, 150}, QPointF(0.5, 0.5)},
        {"just inside the far corner",
         {359.5, 269.5},
         {359.5, 269.5},
         QPointF(319.5 / 320, 239.5 / 240)},
        {"the right edge", {360, 150}, {360, 150}, std::nullopt},
        {"the bottom edge", {200, 270}, {200, 270}, std::nullopt},
        {"outside the picture", {10, 10}, {10, 10}, std::nullopt},
        {"released outside the picture", {200, 150}, {380, 150}, std::nullopt},
        {"pressed outside, released inside", {380, 150}, {200, 150}, std::nullopt},
        {"moved within the picture", {100, 100}, {200, 150}, QPointF(0.5, 0.5)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        picks.clear();
        click(each.press, each.release);
        // Holds for the refused cases as well, so no press carries over into the next case.
        EXPECT_FALSE(input->isPressed());
        if (!each.expected) {
            EXPECT_TRUE(picks.empty());
            continue;
        }
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_DOUBLE_EQ(picks[0].x(), each.expected->x());
        EXPECT_DOUBLE_EQ(picks[0].y(), each.expected->y());
        // A fraction may be 0 but never 1, as the far edges are excluded.
        EXPECT_GE(picks[0].x(), 0);
        EXPECT_LT(picks[0].x(), 1);
    }
}

TEST_F(CanvasPointInput, APressThatWandersOffLeavesTheNextClickWorking) {
    click({200, 150}, {390, 290});
    EXPECT_TRUE(picks.empty());
    click({120, 90}, {120, 90});
    ASSERT_EQ(picks.size(), 1u);
    // (120 - 40) / 320 and (90 - 30) / 240 are both 0.25.
    EXPECT_DOUBLE_EQ(picks[0].x(), 0.25);
    EXPECT_DOUBLE_EQ(picks[0].y(), 0.25);
}

TEST_F(CanvasPointInput, AMovedPictureOrDisablingDropsThePendingPress) {
    test::press(*input, {200, 150});
    EXPECT_TRUE(input->isPressed());
    input->setCanvas(picture, true); // the same rectangle keeps it
    EXPECT_TRUE(input->isPressed());
    // A shift of a single point is enough: the press was made on a picture that is no longer
    // there.
    input->setCanvas(picture.translated(0, 1), true);
    EXPECT_FALSE(input->isPressed());
    test::release(*input, {200, 150});
    EXPECT_TRUE(picks.empty());

    test::press(*input, {200, 150});
    // The rectangle stays the same here, so only the disabling can drop the press, and enabling
    // again must not bring it back.
    input->setCanvas(picture.translated(0, 1), false);
    input->setCanvas(picture.translated(0, 1), true);
    test::release(*input, {200, 150});
    EXPECT_TRUE(picks.empty());
}

TEST_F(CanvasPointInput, OnlyThePictureTakesClicksAndOnlyWhileEnabledWithAUsablePicture) {
    EXPECT_EQ(receiver({200, 150}), input);
    EXPECT_EQ(input->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(receiver({20, 150}), beneath) << "left of the picture";
    EXPECT_EQ(receiver({380, 290}), beneath) << "below and right of the picture";

    input->setCanvas(picture, false);
    EXPECT_EQ(receiver({200, 150}), beneath) << "disabled";
    // Sent to the layer anyway, a click places nothing.
    click({200, 150}, {200, 150});
    EXPECT_TRUE(picks.empty());

    const double infinity = std::numeric_limits<double>::infinity();
    for (const QRectF& unusable :
         {QRectF(), QRectF(40, 30, 0, 240), QRectF(40, 30, infinity, 240)}) {
        // Enabled is true, so the rectangle alone must turn clicks away. An empty, zero-width or
        // infinite picture gives no meaningful fraction.
        input->setCanvas(unusable, true);
        EXPECT_EQ(receiver({200, 150}), beneath);
        click({200, 150}, {200, 150});
        EXPECT_TRUE(picks.empty());
    }

    // A picture larger than the layer takes clicks only inside the layer.
    input->setCanvas(QRectF(-100, -100, 600, 500), true);
    EXPECT_EQ(receiver({5, 5}), input);
    click({5, 5}, {5, 5});
    ASSERT_EQ(picks.size(), 1u);
    // The origin is at -100, so the fraction is (5 + 100) / 600, counted from the picture's corner
    // and not from the layer's.
    EXPECT_DOUBLE_EQ(picks[0].x(), 105.0 / 600);
}

} // namespace
} // namespace morvane

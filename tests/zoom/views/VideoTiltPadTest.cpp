/*
 * Checks a two-axis pad on which a knob is dragged, stepped by keys or moved by accessibility
 * actions to choose a horizontal and a vertical angle. Input of each kind is wrapped in a bracket,
 * onEditing(true) before and onEditing(false) after, and onChange comes only when the whole-degree
 * pair differs from the last one. The fixture records both callbacks, so the tests compare
 * complete sequences, and reset() separates the steps of a test. configure() sets the angles from
 * outside and reports no change, though disabling through it ends a running drag.
 */
#include "zoom/views/VideoTiltPad.h"

#include "controls/PointerEvents.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using Pair = std::pair<double, double>;

// A pad 168 × 146 points: the plot is 120 × 86 around (84, 73), so one degree is 2 points
// across and 43 / 30 points down (the events carry whole points).
class TiltPad : public ::testing::Test {
protected:
    void SetUp() override {
        pad.resize(168, 146);
        pad.onEditing = [this](bool began) { edits.push_back(began); };
        pad.onChange = [this](double h, double v) { changes.emplace_back(h, v); };
        pad.show();
    }

    // Inverse of the pad's mapping, from degrees to a point. The vertical angle is multiplied as a
    // double before the division, so 43 / 30 is not cut to 1. At (10, 5) the point is (104,
    // 80.17); the event carries 80, and 7 * 30 / 43 = 4.88 rounds back to 5.
    static QPointF at(double horizontal, double vertical) {
        return {84 + horizontal * 2, 73 + vertical * 43 / 30};
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        // Sent straight to the pad, so it arrives whether or not the pad has focus, and it is
        // handled before the call returns.
        QApplication::sendEvent(&pad, &press);
    }
    // Follows the order in which Qt delivers a double click: an ordinary press and release first,
    // then the double-click event in place of a second press, then its release.
    void doubleClick(QPointF point) {
        test::press(pad, point);
        test::release(pad, point);
        test::sendMouse(pad, QEvent::MouseButtonDblClick, point);
        test::release(pad, point);
    }
    void reset() {
        edits.clear();
        changes.clear();
    }

    VideoTiltPad pad;
    std::vector<bool> edits;
    std::vector<Pair> changes;
};

TEST_F(TiltPad, ConfigureClampsTheAnglesAndNeverReports) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Finite angles are held to -30 to 30. A value that is not finite becomes 0 rather than the
    // nearest limit, and does not disturb the other axis.
    const struct {
        double h, v, expectedH, expectedV;
    } cases[] = {
        {45, -90, 30, -30},
        {nan, 12, 0, 12},
        {std::numeric_limits<double>::infinity(), -7.5, 0, -7.5},
    };
    for (const auto& each : cases) {
        pad.configure(each.h, each.v, true);
        EXPECT_EQ(pad.horizontal(), each.expectedH);
        EXPECT_EQ(pad.vertical(), each.expectedV);
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(edits.empty());
    // Zero carries a plus sign too.
    EXPECT_EQ(VideoTiltPad::number(0), QStringLiteral("+0"));
    EXPECT_EQ(VideoTiltPad::number(-12), QStringLiteral("-12"));
    EXPECT_EQ(VideoTiltPad::number(30), QStringLiteral("+30"));
}

TEST_F(TiltPad, AClickMovesTheKnobToWholeDegreesRoundedAwayFromZero) {
    // A point 3 to the right is 3 / 2 = 1.5 degrees and becomes 2, and its mirror image becomes
    // -2. For 1.4 degrees down the event carries y = 75, and 2 * 30 / 43 = 1.4 becomes 1. The
    // point (0, 146) works out at -42 and about 51 degrees, so both axes stop at 30.
    const struct {
        const char* name;
        QPointF point;
        Pair expected;
    } cases[] = {
        {"1.5 degrees right", at(1.5, 0), {2, 0}},
        {"1.5 degrees left", at(-1.5, 0), {-2, 0}},
        {"1.4 degrees down", at(0, 1.4), {0, 1}},
        {"beyond the plot", QPointF(0, 146), {-30, 30}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts from the centre, since a click on the pair already set would report
        // nothing.
        pad.configure(0, 0, true);
        reset();
        test::press(pad, each.point);
        test::release(pad, each.point);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], each.expected);
        EXPECT_EQ(edits, (std::vector<bool>{true, false}));
        EXPECT_FALSE(pad.isDragging());
    }
}

TEST_F(TiltPad, ADragReportsEachNewPairOnceAndOneBracket) {
    test::press(pad, at(10, 5));
    EXPECT_TRUE(pad.isDragging());
    test::move(pad, at(10, 5));
    test::move(pad, at(10.2, 5.1)); // still 10, 5
    test::move(pad, at(12, 5));
    // Reported again, because a pair is compared with the last one reported and not with the whole
    // drag.
    test::move(pad, at(10, 5));
    test::release(pad, at(10, 5));
    EXPECT_EQ(changes, (std::vector<Pair>{{10, 5}, {12, 5}, {10, 5}}));
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));

    // A drag that ends where it began reports its one pair once.
    reset();
    test::press(pad, at(-4, -3));
    test::move(pad, at(-4, -3));
    test::release(pad, at(-4, -3));
    EXPECT_EQ(changes, (std::vector<Pair>{{-4, -3}}));
}

TEST_F(TiltPad, KeysStepByOneOrTenDegreesEachAsItsOwnEdit) {
    // A step is added to the current angle and then limited: 25 + 10 stops at 30, while 3 - 10 =
    // -7 passes. Vertical angles grow downwards like widget coordinates, so Up subtracts.
    const struct {
        const char* name;
        Pair from;
        int key;
        Qt::KeyboardModifiers modifiers;
        Pair expected;
    } cases[] = {
        {"Shift+Right stops at 30", {25, 0}, Qt::Key_Right, Qt::ShiftModifier, {30, 0}},
        {"Up tilts to negative vertical", {0, 0}, Qt::Key_Up, Qt::NoModifier, {0, -1}},
        {"Down", {0, 0}, Qt::Key_Down, Qt::NoModifier, {0, 1}},
        {"Left", {3, 4}, Qt::Key_Left, Qt::NoModifier, {2, 4}},
        {"Shift+Left", {3, 4}, Qt::Key_Left, Qt::ShiftModifier, {-7, 4}},
        {"Home centres", {-12, 20}, Qt::Key_Home, Qt::NoModifier, {0, 0}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        pad.configure(each.from.first, each.from.second, true);
        reset();
        key(each.key, each.modifiers);
        EXPECT_EQ(changes, (std::vector<Pair>{each.expected}));
        EXPECT_EQ(edits, (std::vector<bool>{true, false}));
    }
    // At the limit the step changes nothing, yet is still one bracket.
    pad.configure(30, 0, true);
    reset();
    key(Qt::Key_Right);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
}

TEST_F(TiltPad, EscapePutsBackTheAnglesFromBeforeTheDragAndEndsIt) {
    pad.configure(5, 6, true);
    test::press(pad, at(20, -20));
    test::move(pad, at(25, -20));
    key(Qt::Key_Escape);
    // The restored pair is itself reported as a change inside the bracket, so a listener that
    // followed the drag returns to 5, 6 without special handling.
    EXPECT_EQ(changes, (std::vector<Pair>{{20, -20}, {25, -20}, {5, 6}}));
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(pad.isDragging());
    // The rest of the gesture moves nothing.
    test::move(pad, at(0, 0));
    test::release(pad, at(0, 0));
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(edits.size(), 2u);

    // With no drag running, Escape has nothing to restore and opens no bracket.
    reset();
    key(Qt::Key_Escape);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(edits.empty());
}

TEST_F(TiltPad, ADoubleClickResetsAsOneEditOfItsOwn) {
    doubleClick(at(0, 0));
    EXPECT_TRUE(changes.empty());
    // The first bracket is the ordinary click, the second the reset. The reset has its bracket
    // even when the angles are already 0, 0.
    EXPECT_EQ(edits, (std::vector<bool>{true, false, true, false}));

    pad.configure(8, -9, true);
    reset();
    // The click lands on the angles already set (y = 60 gives -13 * 30 / 43 = -9.07, so -9), which
    // leaves the reset as the only change.
    doubleClick(at(8, -9));
    EXPECT_EQ(changes, (std::vector<Pair>{{0, 0}}));
    EXPECT_EQ(edits, (std::vector<bool>{true, false, true, false}));
}

TEST_F(TiltPad, WhileDisabledTheDragEndsAndNothingIsTaken) {
    test::press(pad, at(3, 3));
    // Disabling in mid-drag closes the open bracket at once, so the listener is not left waiting
    // for a release that the pad will ignore.
    pad.configure(3, 3, false);
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(pad.isDragging());
    EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
    reset();
    test::move(pad, at(9, 9));
    test::release(pad, at(9, 9));
    test::press(pad, at(-9, 9));
    test::release(pad, at(-9, 9));
    key(Qt::Key_Right);
    key(Qt::Key_Home);
    // The action also returns false, telling the caller that nothing was done.
    EXPECT_FALSE(pad.performAction(QStringLiteral("Сбросить наклон")));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(edits.empty());

    // Disabled as a widget too (the inspector while the editor is busy).
    pad.configure(3, 3, true);
    EXPECT_EQ(pad.focusPolicy(), Qt::StrongFocus);
    test::press(pad, at(4, 3));
    // The second way of disabling does not go through configure(), yet it must close the bracket
    // in the same way.
    pad.setEnabled(false);
    EXPECT_FALSE(pad.isDragging());
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
}

TEST_F(TiltPad, TooSmallAPadDrawsNothing) {
    const auto painted = [this](QSize size) {
        pad.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // image and make even an empty pad count as painted.
        pad.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    // The margins take 168 - 120 = 48 points of width and 146 - 86 = 60 of height. A pad of
    // exactly either size has no plot left in that direction; 49 by 61 leaves a plot of one point
    // by one, the smallest that is drawn.
    EXPECT_FALSE(painted(QSize(48, 146)));
    EXPECT_FALSE(painted(QSize(168, 60)));
    EXPECT_TRUE(painted(QSize(49, 61)));
}

TEST_F(TiltPad, AssistiveTechnologyReadsTheAnglesAndActsLikeTheKeys) {
    // Qt keeps and frees this interface itself, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pad);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Двухосевой 3D-наклон"));
    EXPECT_EQ(accessible->text(QAccessible::Value),
              QStringLiteral("Горизонталь +0 градусов, вертикаль +0 градусов"));
    EXPECT_TRUE(accessible->text(QAccessible::Help).startsWith(QStringLiteral("Перетаскивайте")));
    EXPECT_EQ(pad.objectName(), QStringLiteral("autozoom.tilt.pad"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QStringLiteral("Наклонить влево"), QStringLiteral("Наклонить вправо"),
                           QStringLiteral("Наклонить вверх"), QStringLiteral("Наклонить вниз"),
                           QStringLiteral("Сбросить наклон")}));
    // The actions run one after another on the same pad: left to -1, right back to 0, up to -1,
    // down back to 0. The final reset finds 0, 0 and reports no change, but still opens and closes
    // a bracket, hence four changes and 5 * 2 = 10 editing calls.
    for (const QString& name : actions->actionNames())
        actions->doAction(name);
    EXPECT_EQ(changes, (std::vector<Pair>{{-1, 0}, {0, 0}, {0, -1}, {0, 0}}));
    EXPECT_EQ(edits.size(), 10u);
    // The same interface is asked again, so its text has to be made from the current angles and
    // not kept from the first query.
    pad.configure(-12, 7, true);
    EXPECT_EQ(accessible->text(QAccessible::Value),
              QStringLiteral("Горизонталь -12 градусов, вертикаль +7 градусов"));
}

} // namespace
} // namespace morvane

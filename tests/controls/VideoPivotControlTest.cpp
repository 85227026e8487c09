/*
 * Checks the pivot control through its static conversions and through a shown widget driven with
 * simulated pointer events. In the drag test, presses, moves and releases go to the pad, and the
 * control answers through two callbacks that record into local vectors. The widget is sized and
 * shown before its pad is measured, because the pressed points are derived from the pad's width.
 */
#include "controls/VideoPivotControl.h"

#include "controls/PairedIconValueControl.h"
#include "controls/PointerEvents.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace morvane {
namespace {

TEST(VideoPivotControl, TheHeaderRoundsThePercentagesAndThePadLabelTruncatesThem) {
    EXPECT_EQ(VideoPivotControl::percentText(0.5, 0.5), QStringLiteral("50% · 50%"));
    // 0.125 is 12.5 percent and rounds up to 13 here, while the label below cuts it to 12 and
    // 0.999 to 99.
    EXPECT_EQ(VideoPivotControl::percentText(0.125, 0.994), QStringLiteral("13% · 99%"));
    EXPECT_EQ(VideoPivotControl::padLabel(0.125, 0.999),
              QStringLiteral("Центр преобразования: горизонталь 12 процентов, вертикаль 99 "
                             "процентов"));
    VideoPivotControl control;
    control.setValue(0.125, 0.5);
    EXPECT_EQ(control.header().text(), QStringLiteral("13% · 50%"));
    EXPECT_EQ(control.pad().accessibleName(),
              QStringLiteral("Центр преобразования: горизонталь 12 процентов, вертикаль 50 "
                             "процентов"));
    // The fields keep the exact 0.125, so neither shortened text feeds back into the value.
    EXPECT_EQ(control.fields().parameters().first, 0.125);
}

// Each coordinate is divided by the pad's size, as in 50 / 200 = 0.25, and held to 0..1. The
// divisor does not drop below 1, so 0.4 on a pad 0.5 wide stays 0.4; NaN becomes 0.
TEST(VideoPivotControl, APadPointBecomesAFractionClampedToTheFrame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        QPointF location;
        QSizeF size;
        QPointF expected;
    } cases[] = {
        {"inside", {50, 21}, {200, 84}, {0.25, 0.25}},
        {"left of the pad", {-30, 42}, {200, 84}, {0, 0.5}},
        {"below the pad", {100, 120}, {200, 84}, {0.5, 1}},
        {"a pad under one point wide", {0.4, 42}, {0.5, 84}, {0.4, 0.5}},
        {"not a number", {nan, 42}, {200, 84}, {0, 0.5}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const QPointF got = VideoPivotControl::normalised(each.location, each.size);
        EXPECT_DOUBLE_EQ(got.x(), each.expected.x());
        EXPECT_DOUBLE_EQ(got.y(), each.expected.y());
    }
}

TEST(VideoPivotControl, APadDragIsOneBracketClosedAlsoWhenTheControlGoes) {
    QWidget window;
    auto* control = new VideoPivotControl(&window);
    control->resize(200, 160);
    window.show();
    std::vector<bool> edits;
    std::vector<std::pair<double, double>> changes;
    control->onEditing = [&](bool began) { edits.push_back(began); };
    control->onChange = [&](double x, double y) { changes.emplace_back(x, y); };
    QWidget& pad = control->pad();
    const double w = pad.width();
    ASSERT_GT(w, 1);
    ASSERT_EQ(pad.height(), VideoPivotControl::padHeight);

    // A click without movement moves the centre to the clicked point.
    test::press(pad, {w / 4, 21});
    test::release(pad, {w / 4, 21});
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_DOUBLE_EQ(changes[0].first, 0.25);
    EXPECT_DOUBLE_EQ(changes[0].second, 0.25);
    EXPECT_EQ(control->header().text(), QStringLiteral("25% · 25%"));

    // Only edits is cleared, so the second gesture is counted alone; changes keeps growing and is
    // read from its back.
    edits.clear();
    test::press(pad, {w / 2, 42});
    test::move(pad, {-10, 200});
    EXPECT_TRUE(control->isDragging());
    EXPECT_EQ(changes.back(), (std::pair<double, double>{0, 1}));
    // No release is sent: hiding alone has to deliver the closing false, or the listener's edit
    // would stay open.
    control->hide();
    EXPECT_EQ(edits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(control->isDragging());
}

} // namespace
} // namespace morvane

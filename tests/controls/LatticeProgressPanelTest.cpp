/*
 * Checks a progress panel made of 25 cells: how many are filled, what percentage is written, where
 * the running cell stands, and when its timer may run. The drawing rules are tested through static
 * functions that take the tick as an argument, so no waiting is involved. Cancelling and the timer
 * need a live panel.
 */
#include "controls/LatticeProgressPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace morvane;

namespace {

int filledCells(double progress) {
    // Reduced motion removes the running cell, so a cell at 0.95 is a filled one and the tick has
    // no effect.
    const double p = LatticeProgressPanel::clampedProgress(progress);
    int filled = 0;
    for (int i = 0; i < 25; ++i) {
        filled += LatticeProgressPanel::cellOpacity(i, p, 0, true) == 0.95;
    }
    return filled;
}

TEST(LatticeProgressPanel, CellsAndPercentFollowTheProgress) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double progress;
        int cells;
        const char* percent;
    };
    // Both results round down: 0.42 * 25 = 10.5 fills 10 cells, and 0.999 gives 24 cells and 99 %,
    // so a full panel means finished work. Values outside 0 to 1 are clamped, and NaN counts as 0.
    const Case cases[] = {{0, 0, "0 %"},       {0.04, 1, "4 %"}, {0.42, 10, "42 %"},
                          {0.999, 24, "99 %"}, {1, 25, "100 %"}, {1.7, 25, "100 %"},
                          {-0.3, 0, "0 %"},    {nan, 0, "0 %"}};
    for (const Case& c : cases) {
        EXPECT_EQ(filledCells(c.progress), c.cells) << c.progress;
        EXPECT_EQ(LatticeProgressPanel::percentText(c.progress), QString::fromUtf8(c.percent));
    }
}

TEST(LatticeProgressPanel, OneRunningCellUnlessMotionIsReduced) {
    EXPECT_EQ(LatticeProgressPanel::cellOpacity(7, 0, 32, false), 0.65); // 32 mod 25
    EXPECT_EQ(LatticeProgressPanel::cellOpacity(7, 0, 32, true), 0.16);
    EXPECT_EQ(LatticeProgressPanel::cellOpacity(8, 0, 32, false), 0.16);
    // Cell 0 is both filled and the running one at tick 0; filled wins.
    EXPECT_EQ(LatticeProgressPanel::cellOpacity(0, 0.04, 0, false), 0.95);
    // The bound, 4,200,000,000, exceeds a signed 32-bit integer, so the LL suffix is needed and
    // the tick must be held in a wider type.
    EXPECT_GT(LatticeProgressPanel::currentTick(), 6LL * 700000000);
}

TEST(LatticeProgressPanel, CancelCallsTheOwner) {
    int cancels = 0;
    LatticeProgressPanel panel(QStringLiteral("Анализ"), 0.5, [&] { ++cancels; });
    auto* cancel = panel.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    cancel->click();
    EXPECT_EQ(cancels, 1);
}

} // namespace

// The running cell walks on a timer only while the panel is on screen: the panels of analyses
// that are not running sit hidden in the inspector and must not wake the GUI thread.
TEST(LatticeProgressPanel, ItsAnimationRunsOnlyWhileItIsShown) {
    QWidget window;
    auto* panel = new LatticeProgressPanel(QStringLiteral("Анализ"), 0.3, {}, &window);
    const auto running = [panel] {
        // Looks at the timers among the panel's children, so the animation has to stay on such a
        // QTimer for the check to mean anything.
        const QList<QTimer*> timers = panel->findChildren<QTimer*>();
        return std::any_of(timers.begin(), timers.end(),
                           [](const QTimer* timer) { return timer->isActive(); });
    };
    EXPECT_FALSE(running());
    window.show();
    EXPECT_TRUE(running());
    panel->hide();
    EXPECT_FALSE(running());
    panel->show();
    EXPECT_TRUE(running());
    panel->setReduceMotion(true);
    EXPECT_FALSE(running());
    // Motion is allowed again while the window is still shown, so hiding the window is what stops
    // the timer next.
    panel->setReduceMotion(false);
    window.hide();
    EXPECT_FALSE(running());
    // New progress on a hidden panel must not restart the animation.
    panel->setProgress(0.5);
    EXPECT_FALSE(running());
}

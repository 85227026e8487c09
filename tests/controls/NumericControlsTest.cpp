/*
 * Exercises the complete numeric controls around the input view: their default step and unit,
 * percent display, and the pairing of two inputs under one caption. Keys are sent straight to the
 * inner input, and results are read from the callbacks and from the control itself, which keeps
 * its new value without being configured again. The C locale is set where displayed text is
 * compared.
 */
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/PairedIconValueControl.h"

#include "PointerEvents.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(NumericControls, FilledValueControlDefaultsStepByOneWithoutUnit) {
    QLocale::setDefault(QLocale::c());
    // Only title, value and limits are given, so the key below moves by the default step, from 3
    // to 4.
    FilledValueControl control({QStringLiteral("Размер"), 3, 0, 10});
    control.resize(200, 36);
    EXPECT_EQ(control.height(), 36);
    EXPECT_EQ(control.input().displayedNumber(), QStringLiteral("3"));
    double stored = 0;
    control.onChange = [&](double value) { stored = value; };
    key(control.input(), Qt::Key_Right);
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(control.value(), 4);
}

TEST(NumericControls, IconValueControlEditsAFractionAsPercent) {
    QLocale::setDefault(QLocale::c());
    IconValueControl control(
        {QStringLiteral("Ширина"), QStringLiteral("arrow.left.and.right"), 0.5});
    control.resize(120, 32);
    EXPECT_EQ(control.height(), 32);
    EXPECT_EQ(control.input().displayedNumber(), QStringLiteral("50 %"));
    // One step is 0.01 of the fraction, shown as one percent.
    key(control.input(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(control.value(), 0.51);
}

TEST(NumericControls, PairedControlSharesOneEditingCallback) {
    PairedIconValueControl paired(
        {QString(), QStringLiteral("X"), QStringLiteral("arrow.left.and.right"), 0.2, 0, 1,
         QStringLiteral("Y"), QStringLiteral("arrow.up.and.down"), 0.3, 0, 1});
    paired.resize(260, 60);
    // Needed for the caption checks: isVisible is false for any child of a window that is not
    // shown, whatever its title.
    paired.show();
    EXPECT_FALSE(paired.caption().isVisible());
    EditingLog editing;
    paired.onEditingChanged = [&](bool began) { editing(began); };
    double first = 0, second = 0;
    paired.onFirstChange = [&](double value) { first = value; };
    paired.onSecondChange = [&](double value) { second = value; };
    key(paired.firstControl().input(), Qt::Key_Right);
    key(paired.secondControl().input(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(first, 0.21);
    EXPECT_DOUBLE_EQ(second, 0.29);
    // Each key press is one gesture, and both inputs report to the same callback, hence two begins
    // and two ends.
    EXPECT_EQ(editing.began, 2);
    EXPECT_EQ(editing.ended, 2);

    // The copy must already hold the edited values: with the original 0.2 in it, setParameters
    // would undo the edit and the last check, 0.21, would fail.
    auto parameters = paired.parameters();
    parameters.title = QStringLiteral("Положение");
    paired.setParameters(parameters);
    EXPECT_TRUE(paired.caption().isVisible());

    // Disabling the pair reaches both inputs, and the key sent afterwards must leave the first
    // value alone.
    paired.setEnabled(false);
    EXPECT_FALSE(paired.firstControl().input().inputEnabled());
    EXPECT_FALSE(paired.secondControl().input().inputEnabled());
    key(paired.firstControl().input(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(paired.parameters().first, 0.21);
}

} // namespace

/*
 * Drives a numeric input view with synthetic pointer, key and text events, then checks the value
 * it holds, the values it reports and how its edits begin and end. The fixture plays the owner: a
 * reported value goes into the shared configuration and straight back through configure, so a test
 * can alter one field and configure again without losing the current value. Both callbacks are
 * wired before the first configure, so a report made while configuring would be recorded too. The
 * formatting test needs no view and swaps the default locale instead.
 */
#include "controls/FilledValueInputView.h"

#include "PointerEvents.h"

#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// A 200 × 36 view over 0…1 with step 0.01 at 0.2, recording its outputs.
struct InputFixture : ::testing::Test {
    FilledValueInputView view;
    FilledValueInputView::Configuration configuration;
    EditingLog editing;
    std::vector<double> values;

    void SetUp() override {
        // The limits are not set here: the tests count on the defaults being 0 and 1.
        configuration.title = QStringLiteral("Сила");
        configuration.value = 0.2;
        configuration.step = 0.01;
        configuration.scale = 100;
        configuration.unit = QStringLiteral("%");
        view.resize(200, 36);
        view.editing = [this](bool began) { editing(began); };
        view.changed = [this](double value) {
            values.push_back(value);
            // The owner stores the value and configures the view again, as the controls do.
            configuration.value = value;
            // During a drag this runs inside the view's own callback, so configuring with the
            // value just reported must not end the gesture.
            view.configure(configuration);
        };
        view.configure(configuration);
        view.show();
    }

    // A press and release on the number without movement opens the text field. The helper returns
    // void because ASSERT_TRUE needs that.
    void openEntry() {
        const QPointF number = view.numberArea().center();
        press(view, number);
        release(view, number);
        ASSERT_TRUE(view.isTyping());
    }

    // Valid only while typing, since it dereferences the view's pointer: call openEntry first.
    QLineEdit& entry() { return *view.entry(); }
};

TEST_F(InputFixture, ADragUnderTwoPointsChangesNothing) {
    press(view, {20, 18});
    move(view, {21.5, 18});
    release(view, {21.5, 18});
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(editing.began, 0);
    EXPECT_EQ(editing.ended, 0);
    EXPECT_FALSE(view.isTyping());
}

TEST_F(InputFixture, ADragScrubsInStepsWithOneBracket) {
    press(view, {20, 18});
    // Exactly two points is enough to start: 2 / 200 of the range adds 0.01 and gives the first
    // value, 0.21.
    move(view, {22, 18});
    EXPECT_EQ(editing.began, 1);
    move(view, {70, 18}); // 50 points of 200 over 0…1
    EXPECT_DOUBLE_EQ(view.value(), 0.45);
    move(view, {70, 18}, Qt::AltModifier); // a tenth: 0.225, halves away from zero
    EXPECT_DOUBLE_EQ(view.value(), 0.23);
    EXPECT_TRUE(view.isScrubbing());
    release(view, {70, 18});
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    EXPECT_FALSE(editing.nested);
    // The reports are 0.21, 0.45 and 0.23, one for each move; the release adds none.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_DOUBLE_EQ(values[0], 0.21);
}

// The lower limit 0.5 is no multiple of the step 1, so rounding after clamping could miss it. The
// drags cover 500 points on a 200-point view, far past either end.
TEST_F(InputFixture, ADragStopsExactlyAtTheEnds) {
    configuration.lower = 0.5;
    configuration.upper = 10;
    configuration.step = 1;
    configuration.value = 3;
    view.configure(configuration);
    drag(view, {100, 18}, {-400, 18});
    EXPECT_EQ(view.value(), 0.5);
    drag(view, {100, 18}, {600, 18});
    EXPECT_EQ(view.value(), 10);
}

// Shift makes a key worth ten steps: 0.99 - 0.10 = 0.89. Each key press must open and close its
// own bracket.
TEST_F(InputFixture, ArrowKeysStepAsOneGestureEach) {
    configuration.value = 0.95;
    view.configure(configuration);
    key(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.value(), 1); // clamped, not 1.05
    key(view, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(view.value(), 0.99);
    key(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view.value(), 0.89);
    key(view, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(view.value(), 0.9);
    EXPECT_EQ(editing.began, 4);
    EXPECT_EQ(editing.ended, 4);
    EXPECT_FALSE(editing.nested);
}

TEST_F(InputFixture, TypedCommaValueIsReadAndRoundedToTheStep) {
    openEntry();
    entry().setText(QStringLiteral("12,5"));
    QTest::keyClick(&entry(), Qt::Key_Return);
    EXPECT_FALSE(view.isTyping());
    EXPECT_DOUBLE_EQ(view.value(), 0.13); // 0.125 rounded to 0.01, halves away from zero
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);

    // Without rounding, 12.5 / 100 stays 0.125. The outer spaces are ignored, unlike the inner one
    // in "12 5" below.
    configuration.quantizeTyped = false;
    view.configure(configuration);
    openEntry();
    entry().setText(QStringLiteral(" 12,5 "));
    QTest::keyClick(&entry(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view.value(), 0.125);
}

TEST_F(InputFixture, UnreadableTextChangesNothing) {
    for (const char* text : {"abc", "", "1,2,3", "inf", "nan", "12 5"}) {
        openEntry();
        entry().setText(QString::fromLatin1(text));
        QTest::keyClick(&entry(), Qt::Key_Return);
        EXPECT_EQ(view.value(), 0.2) << text;
    }
    EXPECT_EQ(editing.began, 0);
}

TEST_F(InputFixture, EscapeKeepsTheValueAndLeavingAppliesIt) {
    openEntry();
    EXPECT_EQ(entry().text(), QStringLiteral("20"));
    entry().setText(QStringLiteral("70"));
    QTest::keyClick(&entry(), Qt::Key_Escape);
    EXPECT_FALSE(view.isTyping());
    EXPECT_EQ(view.value(), 0.2);

    openEntry();
    entry().setText(QStringLiteral("70"));
    // Emitted by hand, so the test does not depend on real focus changes offscreen.
    emit entry().editingFinished(); // the field loses focus
    EXPECT_DOUBLE_EQ(view.value(), 0.7);
}

TEST_F(InputFixture, AnOutsideChangeClosesTheEntryButTheSameValueDoesNot) {
    openEntry();
    view.configure(configuration);
    EXPECT_TRUE(view.isTyping());
    configuration.value = 0.5;
    view.configure(configuration);
    EXPECT_FALSE(view.isTyping());
    EXPECT_TRUE(values.empty());
}

TEST_F(InputFixture, ABrokenRangeDisablesTheView) {
    configuration.lower = 1;
    configuration.upper = 1;
    view.configure(configuration);
    EXPECT_FALSE(view.inputEnabled());
    drag(view, {20, 18}, {120, 18});
    key(view, Qt::Key_Right);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(editing.began, 0);
}

TEST_F(InputFixture, DisablingDuringAScrubEndsTheGesture) {
    press(view, {20, 18});
    move(view, {60, 18});
    view.setEnabled(false);
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    // The gesture has already ended, so this late release must not report a second end.
    release(view, {60, 18});
    EXPECT_EQ(editing.ended, 1);
}

TEST(FilledValueInputView, FormatsInTheCurrentLocaleWithTheUnit) {
    // A default-constructed QLocale copies the current default. The checks are EXPECT, not ASSERT,
    // so the restore at the end runs even after a failure.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(FilledValueInputView::formatted(0.5, 100, 0, QStringLiteral("%")),
              QStringLiteral("50 %"));
    EXPECT_EQ(FilledValueInputView::formatted(0.5, 100, 1, QStringLiteral("%")),
              QStringLiteral("50,0 %"));
    // No group separator appears in 12345,5, and an empty unit leaves no trailing space.
    EXPECT_EQ(FilledValueInputView::formatted(12345.5, 1, 1, {}), QStringLiteral("12345,5"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FilledValueInputView::formatted(1.25, 1, 2, QStringLiteral("с")),
              QStringLiteral("1.25 с"));
    QLocale::setDefault(saved);
}

} // namespace

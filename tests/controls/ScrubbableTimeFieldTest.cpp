/*
 * Drives a time field that shows seconds as a timecode and changes them by dragging, arrow keys,
 * typing or assistive calls. In the fixture a new value leaves through onCommit, which logs it and
 * hands it back with setParameters, so the next gesture starts from the committed value. The
 * editing log counts the brackets that open and close around an edit. Tests without the fixture
 * cover the icon chosen for a label, where the label stands at different widths, and the default
 * bounds.
 */
#include "controls/ScrubbableTimeField.h"
#include "controls/FilledValueInputView.h"

#include "PointerEvents.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(ScrubbableTimeField, ChoosesTheIconFromTheLabel) {
    // The whole label is compared, ignoring case: "конец" matches here, while "Конец раскрытия" in
    // the last loop does not.
    for (const char* label : {"Конец", "конец", "OUT", "out"}) {
        EXPECT_EQ(ScrubbableTimeField::iconFor(QString::fromUtf8(label)),
                  QStringLiteral("arrow.right.to.line"));
    }
    EXPECT_EQ(ScrubbableTimeField::iconFor(QStringLiteral("Из файла")), QStringLiteral("waveform"));
    for (const char* label : {"Начало", "IN", "Длительность", "Конец раскрытия", ""}) {
        EXPECT_EQ(ScrubbableTimeField::iconFor(QString::fromUtf8(label)),
                  QStringLiteral("arrow.left.to.line"));
    }
}

struct TimeFieldFixture : ::testing::Test {
    ScrubbableTimeField field{{QStringLiteral("Начало"), 10, 0, 60}};
    std::vector<double> commits;
    EditingLog editing;

    void SetUp() override {
        field.resize(300, 34);
        field.onCommit = [this](double value) {
            commits.push_back(value);
            // Copies the current parameters and replaces the value alone, so the label, bounds and
            // step survive a commit.
            auto parameters = field.parameters();
            parameters.value = value;
            field.setParameters(parameters);
        };
        field.onEditingChanged = [this](bool began) { editing(began); };
        field.show();
    }

    // A press and release without a move opens the entry, whose text is then replaced and
    // confirmed with Return. A failed ASSERT leaves this helper but not the test that called it.
    void type(const QString& text) {
        FilledValueInputView& view = field.input();
        const QPointF number = view.numberArea().center();
        press(view, number);
        release(view, number);
        QLineEdit* entry = view.entry();
        ASSERT_NE(entry, nullptr);
        entry->setText(text);
        QTest::keyClick(entry, Qt::Key_Return);
    }
};

TEST_F(TimeFieldFixture, ShowsATimecodeAndScrubsOneStepPerPoint) {
    EXPECT_EQ(field.height(), 34);
    EXPECT_EQ(field.input().displayedNumber(), QStringLiteral("00:00:10.000"));
    press(field.input(), {20, 17});
    // 30 points at 1/30 of a second each add one second: 10 becomes 11.
    move(field.input(), {50, 17}); // 30 points: 30 frames
    EXPECT_DOUBLE_EQ(commits.back(), 11);
    // Alt makes a point worth a tenth as much. The distance still counts from the press at 10, not
    // from the 11 just committed: 10 + 30 / 30 / 10 = 10.1.
    move(field.input(), {50, 17}, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(commits.back(), 10.1);
    release(field.input(), {50, 17});
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
}

TEST_F(TimeFieldFixture, AZeroStepScrubsByAMillisecond) {
    field.setParameters({QStringLiteral("Начало"), 10, 0, 60, 0});
    key(field.input(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(commits.back(), 10.001);
    // The assistive stepper uses the step as given: it commits the clamped current value.
    field.accessibilityIncrement();
    EXPECT_DOUBLE_EQ(commits.back(), 10.001);
}

TEST_F(TimeFieldFixture, TypedTimecodesAreClampedNotRounded) {
    type(QStringLiteral("1:30"));
    // "1:30" is read as 90 seconds and held at the upper bound of 60.
    EXPECT_EQ(commits.back(), 60);
    type(QStringLiteral("00:00:01.234"));
    // 1.234 seconds is 37.02 steps of 1/30, so a typed value is kept off the step grid.
    EXPECT_DOUBLE_EQ(commits.back(), 1.234);
    const auto count = commits.size();
    type(QStringLiteral("abc"));
    EXPECT_EQ(commits.size(), count);
    // Three entries were confirmed but two brackets opened: text that is not a time neither
    // commits nor brackets.
    EXPECT_EQ(editing.began, 2);
    EXPECT_EQ(editing.ended, 2);
}

TEST_F(TimeFieldFixture, ARawTextCommitGetsTheTextAsTyped) {
    std::vector<QString> texts;
    field.setOnTextCommit([&](const QString& text) { texts.push_back(text); });
    type(QStringLiteral("1,5"));
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("1,5")}));
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(editing.began, 0);
}

TEST_F(TimeFieldFixture, AssistiveStepsAreBracketedAndClamped) {
    field.setParameters({QStringLiteral("Начало"), 0, 0, 60});
    field.accessibilityDecrement();
    // A step down from the lower bound still commits, with the clamped 0.
    EXPECT_EQ(commits, (std::vector<double>{0}));
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    field.accessibilitySetText(QStringLiteral("00:01:02,250"));
    // A comma may stand before the milliseconds; 62.25 seconds is then held at 60.
    EXPECT_EQ(commits.back(), 60);
    field.accessibilitySetText(QStringLiteral("x"));
    EXPECT_EQ(commits.size(), 2u);
}

// A label too long for the room beside the time stands above the bar, whole, and the field grows
// by it; given the room again, or a label that fits, it goes back beside the time.
TEST(ScrubbableTimeField, ALabelThatDoesNotFitStandsAboveTheBar) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new ScrubbableTimeField({QStringLiteral("Начало раскрытия"), 5, 0, 60}, &column);
    layout->addWidget(field);
    layout->addStretch(1);
    column.show();
    auto* label = field->findChild<QLabel*>(QStringLiteral("timeField.label"));
    ASSERT_NE(label, nullptr);
    const auto layOut = [&](int width) {
        column.resize(width, 300);
        // Lets the pending layout work run, so the sizes read afterwards belong to the new width.
        QCoreApplication::processEvents();
    };
    const int oneLine = QFontMetrics(label->font()).height();

    struct Case {
        const char* label;
        int width;
        bool above;
        bool wrapped;
    };
    // The cases share one field and run in order: the last repeats the first to show that the
    // label returns beside the time after standing above.
    for (const Case& each :
         {Case{"Начало раскрытия", 420, false, false}, Case{"Начало раскрытия", 220, true, false},
          Case{"Начало раскрытия", 80, true, true}, Case{"Конец", 220, false, false},
          Case{"Начало раскрытия", 420, false, false}}) {
        SCOPED_TRACE(std::string(each.label) + " at " + std::to_string(each.width));
        ScrubbableTimeField::Parameters parameters = field->parameters();
        parameters.label = QString::fromUtf8(each.label);
        field->setParameters(parameters);
        layOut(each.width);
        EXPECT_EQ(field->labelAbove(), each.above);
        EXPECT_EQ(label->isVisible(), each.above);
        EXPECT_EQ(field->input().titleFits(field->width()), !each.above);
        if (!each.above) {
            EXPECT_EQ(field->height(), 34);
            continue;
        }
        EXPECT_EQ(label->text(), parameters.label);
        EXPECT_EQ(label->height(), label->heightForWidth(field->width()));
        EXPECT_EQ(label->height() > oneLine, each.wrapped);
        // The bar is 34 and the gap 3, so a label 16 high gives a field of 53.
        EXPECT_EQ(field->height(), 34 + 3 + label->height());
        EXPECT_EQ(field->input().height(), 34);
        // The bar keeps the label's name for tooltips and assistive tools.
        EXPECT_EQ(field->input().accessibleName(), parameters.label);
    }
}

TEST(ScrubbableTimeField, DefaultBoundsAcceptAYear) {
    ScrubbableTimeField field({QStringLiteral("Длительность"), 0});
    EXPECT_EQ(field.parameters().upper, 31536000);
    double committed = -1;
    field.onCommit = [&](double value) { committed = value; };
    // 8760 hours times 3600 is 31536000 seconds, exactly the default upper bound, so nothing is
    // clamped.
    field.accessibilitySetText(QStringLiteral("8760:00:00"));
    EXPECT_EQ(committed, 31536000);
}

} // namespace

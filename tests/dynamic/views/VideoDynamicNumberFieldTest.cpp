/*
 * Drives a number field through real focus, key and pointer events in a shown window and checks
 * what its owner hears about it. The owner closes the loop: the field reports an edit or a number,
 * the owner stores it and hands value, precision and adjustment state straight back, so each check
 * sees the field after a redraw. Typing and dragging both open an adjustment with a begin and
 * close it with an end, and most checks count those pairs next to the list of reported numbers.
 */
#include "dynamic/views/VideoDynamicNumberField.h"

#include "controls/DragHandle.h"
#include "controls/PointerEvents.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

// A field in a shown window with an owner that stores every value it is given, opens its
// adjustment on a begin and closes it on an end, and redraws the field after each change.
struct Owner {
    explicit Owner(double start, int precision = 0) : value(start), decimals(precision) {
        window = std::make_unique<QWidget>();
        window->resize(300, 60);
        auto* column = new QVBoxLayout(window.get());
        field = new VideoDynamicNumberField(QStringLiteral("От A"), window.get());
        column->addWidget(field);
        // Reads the owner's flag at the moment of asking, so the field sees an adjustment that the
        // owner has closed by itself.
        field->isAdjusting = [this] { return adjusting; };
        field->onEditingChanged = [this](bool began) {
            log(began);
            // Stored before the redraw, which passes the flag on: the field has to learn the new
            // state together with the value.
            adjusting = began;
            redraw();
        };
        field->onChange = [this](double changed) {
            changes.push_back(changed);
            // The redraw hands this value back to the field, so storing it later would overwrite
            // the new number with the previous one.
            value = changed;
            redraw();
        };
        redraw();
        window->show();
        QApplication::setActiveWindow(window.get());
        // Activation and its focus change arrive as events. They have to be handled here, so that
        // the focus can be cleared and its begin and end wiped from the log before a test counts
        // its own.
        QCoreApplication::processEvents();
        // The window's activation puts the focus into the text field: each test starts idle.
        field->textField().clearFocus();
        log = {};
        changes.clear();
    }
    // The window goes first: a field hidden while typing still reports to the owner.
    ~Owner() { window.reset(); }
    void redraw() { field->setValue(value, decimals, adjusting); }
    // Clicks into the field and selects its text, as a user about to type a new number.
    void focus() {
        field->textField().setFocus(Qt::MouseFocusReason);
        field->textField().selectAll();
        QCoreApplication::processEvents();
    }
    void type(const QString& text) { QTest::keyClicks(&field->textField(), text); }
    // Moves in two steps, half way and then the whole way: a `dx` of 12 goes through x = 16 to x =
    // 22. Without the release the drag stays open for the caller.
    void dragBy(double dx, bool release = true) {
        DragHandle& grip = field->handle();
        test::press(grip, QPointF(10, 14));
        test::move(grip, QPointF(10 + dx / 2, 14));
        test::move(grip, QPointF(10 + dx, 14));
        if (release)
            test::release(grip, QPointF(10 + dx, 14));
    }

    // As the first member it would by default be destroyed last, after the log and the list that
    // the field's callbacks write to. The destructor therefore resets it explicitly.
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, so the pointer is dead once the window is reset.
    VideoDynamicNumberField* field;
    double value;
    int decimals;
    bool adjusting = false;
    std::vector<double> changes;
    test::EditingLog log;
};

TEST(VideoDynamicNumberField, ADragMovesOneStepOfThePrecisionPerPointOnTheGrid) {
    // A point is worth one unit of the last decimal: 12 points at one decimal add 1.2 to 0.5, and
    // 43 points at two decimals add 0.43 to 1.2. Off the grid, 1.234 plus 0.2 is 1.434, which
    // becomes 1.4.
    const struct {
        int decimals;
        double start, dx, result;
    } cases[] = {
        {1, 0.5, 12, 1.7},
        {2, 1.2, 43, 1.63},
        {1, 1.234, 2, 1.4}, // off the grid: snapped at the first movement
        {0, 10, -3, 7},
        {0, -999999999998, -5, -1e12}, // clamped exactly
        {2, 999999999999.95, 30, 1e12},
    };
    for (const auto& c : cases) {
        Owner owner(c.start, c.decimals);
        owner.dragBy(c.dx);
        ASSERT_FALSE(owner.changes.empty()) << c.dx;
        EXPECT_NEAR(owner.changes.back(), c.result, 1e-9) << c.start << " + " << c.dx;
        if (std::abs(c.result) == 1e12) {
            EXPECT_EQ(owner.changes.back(), c.result);
        }
        EXPECT_EQ(owner.log.began, 1);
        EXPECT_EQ(owner.log.ended, 1);
        EXPECT_FALSE(owner.field->isDragging());
        EXPECT_EQ(owner.field->draft(), VideoDynamicNumberField::formatted(c.result));
    }
    // -0.25 is -2.5 tenths and goes to -3 tenths. Rounding halves upwards or to even would give
    // -0.2.
    EXPECT_DOUBLE_EQ(VideoDynamicNumberField::dragged(-0.25, 1, 0), -0.3); // halves away from 0
    EXPECT_EQ(VideoDynamicNumberField::dragged(10, 0, -2e13), -1e12);
    // 1e16 points at two decimals are 1e14, still far beyond the limit of 1e12.
    EXPECT_EQ(VideoDynamicNumberField::dragged(0, 2, 1e16), 1e12);
}

TEST(VideoDynamicNumberField, AMoveUnderTwoPointsIsNoDrag) {
    Owner owner(5);
    owner.dragBy(1);
    EXPECT_TRUE(owner.changes.empty());
    EXPECT_EQ(owner.log.began, 0);
}

TEST(VideoDynamicNumberField, ADragTakesTheFocusAndCommitsTheTypingFirst) {
    Owner owner(1);
    owner.focus();
    owner.type(QStringLiteral("3"));
    owner.dragBy(2);
    // The keystroke reports 3, the loss of focus commits 3 once more, and the drag then starts
    // from that 3 and adds 2. Had the drag begun first, it would have counted from the old value
    // 1.
    EXPECT_EQ(owner.changes, (std::vector<double>{3, 3, 5}));
    EXPECT_EQ(owner.log.began, 2);
    EXPECT_EQ(owner.log.ended, 2);
    EXPECT_FALSE(owner.log.nested);
    EXPECT_FALSE(owner.field->textField().hasFocus());
}

TEST(VideoDynamicNumberField, TypedTextIsReadWholeWithACommaAsThePoint) {
    // One entry for each keystroke that leaves a readable number, then one for Return. "12,5"
    // reads as 1, 12, 12 and 12.5, and Return repeats 12.5; "1e" is unreadable at its second key
    // and on Return, so only the 1 is reported. The owner's precision is 0 here, yet 1.234 keeps
    // its decimals: typing is not rounded to the grid.
    const struct {
        QString text;
        std::vector<double> changes;
        QString afterReturn;
    } cases[] = {
        {QStringLiteral("12,5"), {1, 12, 12, 12.5, 12.5}, QStringLiteral("12.5")},
        {QStringLiteral("2e2"), {2, 200, 200}, QStringLiteral("200")},
        {QStringLiteral("abc"), {}, QStringLiteral("7")},
        {QStringLiteral("1e"), {1}, QStringLiteral("1")},
        {QStringLiteral("-"), {}, QStringLiteral("7")},
        {QStringLiteral("1e999"), {1, 1e9, 1e99}, QStringLiteral("1e+12")}, // overflow ignored
        {QStringLiteral("5e12"), {5, 50, 5e12, 5e12}, QStringLiteral("1e+12")},
        {QStringLiteral("1.234"), {1, 1, 1.2, 1.23, 1.234, 1.234}, QStringLiteral("1.234")},
    };
    for (const auto& c : cases) {
        Owner owner(7);
        owner.focus();
        owner.type(c.text);
        QTest::keyClick(&owner.field->textField(), Qt::Key_Return);
        std::vector<double> expected;
        // The table holds the numbers as typed; the field reports them limited, so 5e12 is
        // expected as 1e12.
        for (double each : c.changes)
            expected.push_back(std::clamp(each, -1e12, 1e12));
        EXPECT_EQ(owner.changes, expected) << c.text.toStdString();
        EXPECT_EQ(owner.field->draft(), c.afterReturn) << c.text.toStdString();
        EXPECT_EQ(owner.log.began, 1) << c.text.toStdString();
        EXPECT_EQ(owner.log.ended, 1) << c.text.toStdString();
        EXPECT_FALSE(owner.field->textField().hasFocus());
    }
}

TEST(VideoDynamicNumberField, TheTextIsWrittenInTwelveSignificantDigits) {
    // The sum 0.1 + 0.2 differs from 0.3 only around the seventeenth digit, which twelve digits
    // drop. 1e12 would need thirteen digits and so takes the exponent form.
    const struct {
        double value;
        QString text;
    } cases[] = {
        {1e12, QStringLiteral("1e+12")},     {0.1 + 0.2, QStringLiteral("0.3")},
        {-1e12, QStringLiteral("-1e+12")},   {12.5, QStringLiteral("12.5")},
        {0.000001, QStringLiteral("1e-06")}, {123456789.123, QStringLiteral("123456789.123")},
    };
    for (const auto& c : cases) {
        Owner owner(c.value);
        EXPECT_EQ(owner.field->draft(), c.text);
    }
}

TEST(VideoDynamicNumberField, TheFinishSignalPassesTheTypedValueOnceMoreAndEndsTheEdit) {
    Owner owner(0);
    owner.focus();
    EXPECT_EQ(owner.log.began, 1); // focus alone opens the edit
    owner.type(QStringLiteral("42"));
    EXPECT_EQ(owner.changes, (std::vector<double>{4, 42}));
    // No events are run between the post and the checks, so the field has to finish the entry
    // within this call.
    NotificationCenter::defaultCenter().post(VideoDynamicInteraction::finishEntryNotification());
    EXPECT_EQ(owner.changes, (std::vector<double>{4, 42, 42}));
    EXPECT_EQ(owner.log.began, 1);
    EXPECT_EQ(owner.log.ended, 1);
    EXPECT_FALSE(owner.field->textField().hasFocus());
    EXPECT_FALSE(owner.field->isEditing());
    EXPECT_EQ(owner.field->draft(), QStringLiteral("42"));
    // A second signal finds nothing open.
    NotificationCenter::defaultCenter().post(VideoDynamicInteraction::finishEntryNotification());
    EXPECT_EQ(owner.log.ended, 1);
    EXPECT_EQ(owner.changes.size(), 3u);
}

TEST(VideoDynamicNumberField, AKeystrokeAfterTheOwnerClosedItsAdjustmentBeginsAgain) {
    Owner owner(0);
    owner.focus();
    owner.type(QStringLiteral("1"));
    owner.adjusting = false; // closed by another gesture of the owner
    owner.redraw();
    // The text still holds 1, so this key makes it 12. The focus gave the first begin; the field
    // has to send a second one because the owner's adjustment is no longer open.
    owner.type(QStringLiteral("2"));
    EXPECT_EQ(owner.log.began, 2);
    EXPECT_EQ(owner.changes.back(), 12);
}

TEST(VideoDynamicNumberField, AFieldHiddenMidDragReportsTheEndOnce) {
    Owner owner(3);
    owner.dragBy(10, false);
    ASSERT_TRUE(owner.field->isDragging());
    owner.field->hide();
    EXPECT_EQ(owner.log.began, 1);
    EXPECT_EQ(owner.log.ended, 1);
    EXPECT_FALSE(owner.field->isDragging());
    // The button comes up after the hiding has already closed the drag, and must not report a
    // second end.
    test::release(owner.field->handle(), QPointF(20, 14));
    EXPECT_EQ(owner.log.ended, 1);
}

TEST(VideoDynamicNumberField, AValueFromElsewhereRewritesOnlyAFieldNotBeingTyped) {
    Owner owner(1);
    owner.value = 5;
    owner.redraw();
    EXPECT_EQ(owner.field->draft(), QStringLiteral("5"));

    owner.focus();
    owner.type(QStringLiteral("7"));
    // The owner's value changes while the adjustment is still open, so the redraw must leave the
    // typed 7 alone.
    owner.value = 9;
    owner.redraw();
    EXPECT_EQ(owner.field->draft(), QStringLiteral("7"));
    // The adjustment closing puts the stored value back.
    owner.adjusting = false;
    owner.redraw();
    EXPECT_EQ(owner.field->draft(), QStringLiteral("9"));
}

} // namespace
} // namespace morvane

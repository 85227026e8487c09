/*
 * Exercises a folding section that edits an overlay's rotation and pivot and can reset both. An
 * edit leaves through onChange as a whole transform, not as the one number that changed, and
 * onEditing sends true before it and false after it. The fixture logs both and answers with
 * setValue, so the next edit builds on the last report. An empty optional stands for an overlay
 * without a transform: it is shown as the identity, and it is what reset reports.
 */
#include "controls/VideoOverlayTransformControls.h"

#include "controls/DisclosureGroup.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "controls/PointerEvents.h"
#include "controls/VideoPivotControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace morvane {
namespace {

using Transform = VideoOverlayTransform;

// The section in a window, with every report and bracket logged; the owner answers each report
// by showing the reported value, as the inspectors do.
class VideoOverlayTransformControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window owns the section as its Qt child and deletes it, so the fixture keeps a plain
        // pointer.
        controls = new VideoOverlayTransformControls(&window);
        controls->resize(260, 400);
        controls->onEditing = [this](bool began) {
            log(began);
            brackets.push_back(began);
        };
        controls->onChange = [this](const std::optional<Transform>& value) {
            reports.push_back(value);
            controls->setValue(value);
        };
        window.resize(260, 400);
        window.show();
    }

    void open() {
        // The click toggles, so this helper suits a folded section only; on an open one it would
        // fold it and fail the check.
        controls->disclosure().toggle().click();
        ASSERT_TRUE(controls->disclosure().isExpanded());
    }

    // Types `text` into the rotation field and confirms it.
    void typeRotation(const QString& text) {
        FilledValueInputView& input = controls->rotation().input();
        const QPointF number = input.numberArea().center();
        test::press(input, number);
        test::release(input, number);
        // A click without a move must have opened the entry before it can be used below.
        ASSERT_TRUE(input.isTyping());
        input.entry()->setText(text);
        QTest::keyClick(input.entry(), Qt::Key_Return);
    }

    // Rotation, both pivot coordinates and the corners all differ from the identity, so an edit
    // that drops or resets one of them shows up.
    static Transform pinned() {
        Transform transform;
        transform.rotationDegrees = -30;
        transform.pivotX = 0.2;
        transform.pivotY = 0.7;
        transform.corners = std::vector<Transform::Point>{{0.1, 0}, {1, 0.1}, {0.9, 1}, {0, 0.9}};
        return transform;
    }

    QWidget window;
    VideoOverlayTransformControls* controls = nullptr;
    test::EditingLog log;
    std::vector<bool> brackets;
    std::vector<std::optional<Transform>> reports;
};

TEST_F(VideoOverlayTransformControlsTest, TheSectionStartsFoldedAndShowsTheIdentityWithoutAValue) {
    QToolButton& header = controls->disclosure().toggle();
    EXPECT_EQ(header.objectName(), QStringLiteral("overlayTransform.disclosure"));
    EXPECT_EQ(header.text(), QStringLiteral("Поворот и центр"));
    EXPECT_EQ(header.accessibleDescription(), QStringLiteral("Свернуто"));
    EXPECT_FALSE(controls->rotation().isVisibleTo(&window));

    open();
    EXPECT_EQ(header.accessibleDescription(), QStringLiteral("Развернуто"));
    EXPECT_TRUE(controls->rotation().isVisibleTo(&window));
    EXPECT_EQ(controls->rotation().value(), 0);
    EXPECT_EQ(controls->pivot().header().text(), QStringLiteral("50% · 50%"));
    EXPECT_EQ(controls->rotation().parameters().lower, -180);
    EXPECT_EQ(controls->rotation().parameters().upper, 180);
    EXPECT_EQ(controls->rotation().parameters().unit, QStringLiteral("°"));
    // The header itself never brackets an edit.
    EXPECT_TRUE(brackets.empty());
    EXPECT_TRUE(reports.empty());

    // A new section is folded again, whatever the last one was.
    VideoOverlayTransformControls again(&window);
    // This section is on the stack with the window as its parent. It is destroyed first and leaves
    // the window's children, so it is not deleted twice.
    EXPECT_FALSE(again.disclosure().isExpanded());
}

TEST_F(VideoOverlayTransformControlsTest, ATypedRotationGivesATransformToAnOverlayWithoutOne) {
    open();
    typeRotation(QStringLiteral("10"));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_EQ(reports[0]->rotationDegrees, 10);
    // An edit without a stored transform starts from the identity: the centre at one half each way
    // and no corners.
    EXPECT_EQ(reports[0]->pivotX, 0.5);
    EXPECT_EQ(reports[0]->pivotY, 0.5);
    EXPECT_FALSE(reports[0]->corners.has_value());
    EXPECT_EQ(brackets, (std::vector<bool>{true, false}));

    // Out of range is held at the end of the range.
    typeRotation(QStringLiteral("400"));
    ASSERT_EQ(reports.size(), 2u);
    // The angle is clamped, not wrapped: 400 gives 180, where a full turn taken off would give 40.
    EXPECT_EQ(reports[1]->rotationDegrees, 180);
}

TEST_F(VideoOverlayTransformControlsTest, ACentreEditKeepsTheCornerPinAndTheRotation) {
    controls->setValue(pinned());
    open();
    EXPECT_EQ(controls->rotation().value(), -30);
    EXPECT_EQ(controls->pivot().header().text(), QStringLiteral("20% · 70%"));

    // A key step on the horizontal field.
    IconValueControl& horizontal = controls->pivot().fields().firstControl();
    // One key step is one percent of the width: 0.2 becomes 0.21.
    test::key(horizontal.input(), Qt::Key_Right);
    ASSERT_EQ(reports.size(), 1u);
    Transform expected = pinned();
    expected.pivotX = 0.21;
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_NEAR(reports[0]->pivotX, 0.21, 1e-9);
    EXPECT_EQ(reports[0]->pivotY, 0.7);
    EXPECT_EQ(reports[0]->rotationDegrees, -30);
    EXPECT_EQ(reports[0]->corners, expected.corners);

    // A click on the pad, then a drag out to the left and below it.
    QWidget& pad = controls->pivot().pad();
    test::press(pad, QPointF(pad.width() * 0.75, pad.height() * 0.25));
    // Both coordinates lie outside the pad, so the pivot is held at its left edge and bottom, 0
    // and 1.
    test::move(pad, QPointF(-40, pad.height() + 30));
    test::release(pad, QPointF(-40, pad.height() + 30));
    // The key, the press and the move report once each; the release at the place of the last move
    // adds nothing.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(reports[1]->pivotX, 0.75, 1e-9);
    EXPECT_NEAR(reports[1]->pivotY, 0.25, 1e-9);
    EXPECT_EQ(reports[2]->pivotX, 0);
    EXPECT_EQ(reports[2]->pivotY, 1);
    for (const std::optional<Transform>& report : reports) {
        EXPECT_EQ(report->rotationDegrees, -30);
        EXPECT_EQ(report->corners, expected.corners);
    }
    // The key step has a bracket of its own, while the press, drag and release share one.
    EXPECT_EQ(brackets, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(log.nested);
}

TEST_F(VideoOverlayTransformControlsTest, ResetReportsNoTransformWithoutABracket) {
    // The second pass has nothing to reset and must still report.
    for (const std::optional<Transform>& value :
         {std::optional<Transform>(pinned()), std::optional<Transform>()}) {
        reports.clear();
        controls->setValue(value);
        open();
        controls->reset().click();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].has_value());
        // The log is not cleared between passes, so this also covers setting the value and opening
        // and folding the section.
        EXPECT_TRUE(brackets.empty());
        EXPECT_EQ(controls->rotation().value(), 0);
        EXPECT_EQ(controls->pivot().header().text(), QStringLiteral("50% · 50%"));
        // Folded again because open() toggles the header in the next pass.
        controls->disclosure().setExpanded(false);
    }
}

TEST_F(VideoOverlayTransformControlsTest, FoldingTheSectionMidDragClosesTheBracketOnce) {
    open();
    QWidget& pad = controls->pivot().pad();
    test::press(pad, QPointF(10, 10));
    test::move(pad, QPointF(30, 20));
    EXPECT_TRUE(controls->pivot().isDragging());
    // Folding ends the drag by itself and sends the closing false here, before the button is let
    // go.
    controls->disclosure().setExpanded(false);
    EXPECT_FALSE(controls->pivot().isDragging());
    // The late release finds no drag in progress and must not close the bracket a second time.
    test::release(pad, QPointF(30, 20));
    EXPECT_EQ(brackets, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace morvane

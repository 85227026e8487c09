/*
 * Works the crop editor of a single panel by mouse, keys and controls, and checks the rectangle it
 * ends up with. Rectangles are fractions of the frame: at() turns them into canvas pixels, drag()
 * sends the mouse events, and source() returns the result as fractions again. The fixture's tests
 * start from the same session, so their expected numbers follow from its crop. Applying and
 * cancelling reach the fixture through two callbacks. The variant for a blur area and the small
 * result preview are tested separately at the end.
 */
#include "reframe/views/SmartPanelEditor.h"
#include "controls/FilledValueControl.h"
#include "controls/SegmentedPicker.h"
#include "reframe/views/SmartCropCanvas.h"
#include "reframe/views/SmartPanelResultPreview.h"
#include "support/Gallery.h"

#include <QCheckBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

// A 1920 × 1080 frame: a gradient with a few shapes, so that crops differ visibly.
QImage frame() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(30, 60, 140));
    gradient.setColorAt(1, QColor(200, 120, 40));
    // A new QImage has undefined pixels, so the gradient has to cover all of it before the shapes
    // are drawn.
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(240, 240, 240));
    painter.drawEllipse(QPointF(600, 400), 180, 220);
    painter.setBrush(QColor(40, 180, 90));
    painter.drawRect(1200, 300, 400, 500);
    return image;
}

SmartPanelEditSession session() {
    // The crop spans 0.2 to 0.6 across and 0.2 to 0.7 down, so its centre is (0.4, 0.45). The
    // drags and the reset below count on these numbers.
    SmartPanelEditSession opened(QUuid::createUuid(), frame(), SubjectBox{0.2, 0.2, 0.4, 0.5},
                                 SmartFitMode::fill, 1);
    opened.destination = SubjectBox{0, 0, 1, 0.35};
    opened.time = 1.5;
    return opened;
}

class SmartPanelEditorView : public ::testing::Test {
protected:
    void SetUp() override {
        // The canvas needs its final size before at() can ask where the frame lies in it, hence
        // showing the editor and running the events first.
        editor.show();
        QCoreApplication::processEvents();
    }

    void drag(QPointF from, QPointF to) {
        SmartCropCanvas& canvas = editor.canvas();
        QTest::mousePress(&canvas, Qt::LeftButton, {}, from.toPoint());
        for (const double step : {0.5, 1.0}) {
            const QPointF at = from + (to - from) * step;
            // Built by hand because the move has to report the left button as held, and
            // QTest::mouseMove() has no parameter for that.
            QMouseEvent move(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            QCoreApplication::sendEvent(&canvas, &move);
        }
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, to.toPoint());
    }

    // A point of the frame, in the canvas.
    QPointF at(double x, double y) {
        // Fractions outside 0 to 1 are allowed and give points beyond the picture, which is how
        // the tests drag past an edge.
        const QRectF image = editor.canvas().imageRect();
        return {image.x() + x * image.width(), image.y() + y * image.height()};
    }

    // Within a pixel of the canvas (drags land on whole pixels).
    static void expectBox(const SubjectBox& box, const QRectF& wanted) {
        EXPECT_NEAR(box.x, wanted.x(), 4e-3);
        EXPECT_NEAR(box.y, wanted.y(), 4e-3);
        EXPECT_NEAR(box.width, wanted.width(), 4e-3);
        EXPECT_NEAR(box.height, wanted.height(), 4e-3);
    }

    // Empty until the apply callback runs. Both results are declared before the editor whose
    // callbacks write to them, so they exist first and outlive it.
    std::optional<SubjectBox> applied;
    int cancels = 0;
    SmartPanelEditor editor{session(), false,
                            [this](const SubjectBox& box, SmartFitMode, double) { applied = box; },
                            [this] { ++cancels; }};
};

TEST_F(SmartPanelEditorView, DrawingInEitherDirectionGivesTheSameClampedRectangle) {
    editor.drawAgainBox().setChecked(true);
    // Dragged from the bottom-right to the top-left: the origin must be the smaller of each pair,
    // (0.1, 0.3), and the size 0.8 − 0.1 = 0.7 by 0.9 − 0.3 = 0.6.
    drag(at(0.8, 0.9), at(0.1, 0.3));
    const SubjectBox backwards = editor.source();
    // A drawing drag switches drawing off.
    EXPECT_FALSE(editor.drawAgainBox().isChecked());
    // Drawing has to be switched on before each drag, since the drag before it has switched it
    // off.
    editor.drawAgainBox().setChecked(true);
    drag(at(0.1, 0.3), at(0.8, 0.9));
    expectBox(editor.source(), QRectF(0.1, 0.3, 0.7, 0.6));
    expectBox(backwards, QRectF(0.1, 0.3, 0.7, 0.6));

    // A sliver becomes 0.01 wide; a drag past the frame stops at its edge.
    editor.drawAgainBox().setChecked(true);
    drag(at(0.5, 0.2), at(0.5, 1.6));
    // Limits are computed and not read from a pixel, so the tolerance can be far tighter than in
    // expectBox().
    EXPECT_NEAR(editor.source().width, 0.01, 1e-9);
    EXPECT_NEAR(editor.source().y + editor.source().height, 1, 1e-9);
}

TEST_F(SmartPanelEditorView, MovesAndCornerDragsStayInsideTheFrame) {
    // A move far to the left stops at the edge and keeps the size.
    drag(at(0.4, 0.45), at(-3, 0.45));
    // The drag took hold of the crop's centre, clear of its corners, so it moved the box. The
    // leftward path is cut at x = 0 and y keeps its 0.2.
    expectBox(editor.source(), QRectF(0, 0.2, 0.4, 0.5));
    // The bottom-right corner dragged past the top-left one keeps 0.01 in each direction.
    drag(at(0.4, 0.7), at(-1, -1));
    // After the move that corner lies at (0 + 0.4, 0.2 + 0.5), so the second drag depends on the
    // first. The opposite corner is the anchor, which is why x stays 0.
    EXPECT_NEAR(editor.source().x, 0, 1e-9);
    EXPECT_NEAR(editor.source().width, 0.01, 1e-9);
    EXPECT_NEAR(editor.source().height, 0.01, 1e-9);
}

TEST_F(SmartPanelEditorView, WholeFrameResetsTheZoomAndResetBringsTheSessionBack) {
    // Set away from 1 first, otherwise the reset of the zoom could not be seen.
    editor.zoomControl()->onChange(2.5);
    editor.wholeFrameButton().click();
    expectBox(editor.source(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(editor.zoom(), 1);
    EXPECT_EQ(editor.zoomControl()->value(), 1);
    editor.fitPicker()->segment(1).click();
    EXPECT_EQ(editor.fit(), SmartFitMode::fit);
    // By now both the rectangle and the fit differ from the session, and one click has to restore
    // the two together.
    editor.resetButton().click();
    expectBox(editor.source(), QRectF(0.2, 0.2, 0.4, 0.5));
    EXPECT_EQ(editor.fit(), SmartFitMode::fill);
}

TEST_F(SmartPanelEditorView, TheFillExplanationFollowsThePicker) {
    // Kept for comparison, so the test needs no copy of the wording for filling.
    const QString fill = editor.fitExplanation()->text();
    editor.fitPicker()->segment(1).click();
    EXPECT_NE(editor.fitExplanation()->text(), fill);
    EXPECT_TRUE(editor.fitExplanation()->text().startsWith(QStringLiteral("Выбранная область")));
    test::saveToGallery(editor, QStringLiteral("smart-panel-editor"));
}

TEST_F(SmartPanelEditorView, NumericFieldsKeepTheRectangleInTheFrame) {
    // The pointer to member picks the field to set. From 0.9 the box would end at 1.3, so x
    // becomes 1 − 0.4 = 0.6.
    editor.setField(&SubjectBox::x, 0.9);
    // The width stays 0.4: the origin is pulled back inside.
    expectBox(editor.source(), QRectF(0.6, 0.2, 0.4, 0.5));
    // Typed values obey the same minimum of 0.01 as the corner drags.
    editor.setField(&SubjectBox::height, 0.001);
    EXPECT_NEAR(editor.source().height, 0.01, 1e-9);
}

TEST_F(SmartPanelEditorView, ReturnAppliesAndEscapeCancels) {
    EXPECT_TRUE(editor.applyButton().isEnabled());
    // The key goes to the editor itself, not to a button. With nothing edited, the session's own
    // crop is what gets applied.
    QTest::keyClick(&editor, Qt::Key_Return);
    ASSERT_TRUE(applied);
    expectBox(*applied, QRectF(0.2, 0.2, 0.4, 0.5));
    // Applying did no more to this editor than run its callback, so it still answers Escape
    // afterwards.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

TEST(SmartPanelEditorBlurArea, IsNarrowerAndShowsNothingAboutABlock) {
    // The second argument selects the blur area variant. Empty callbacks are enough, as nothing
    // here applies or cancels.
    SmartPanelEditor editor(session(), true, {}, {});
    editor.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.width(), 720);
    // Null stands for a control that this variant does not have, so code that uses these accessors
    // must check them.
    EXPECT_EQ(editor.resultPreview(), nullptr);
    EXPECT_EQ(editor.fitPicker(), nullptr);
    EXPECT_EQ(editor.zoomControl(), nullptr);
    EXPECT_EQ(editor.fitExplanation(), nullptr);
    test::saveToGallery(editor, QStringLiteral("smart-panel-editor-blur-area"));
}

TEST(SmartPanelResultPreviewView, AFittedCropLeavesBarsInsideTheBlock) {
    SmartPanelResultPreview preview(frame());
    preview.resize(190, 330);
    SmartPanel panel;
    panel.source = SubjectBox{0, 0, 1, 1};
    panel.destination = SubjectBox{0, 0, 1, 0.35};
    panel.fit = SmartFitMode::fill;
    // Filling covers the block completely, so the two rectangles must be equal, bars excluded.
    preview.setPanel(panel);
    EXPECT_EQ(preview.pictureRect(), preview.blockRect());
    // At full width the picture is 720 × 9 / 16 = 405 high, 43 less than the block. The whole
    // canvas is 448 / 0.35 = 1280 high, so in a preview of 330 this shrinks to about 11 pixels,
    // just above the 10 asked for below.
    panel.fit = SmartFitMode::fit;
    preview.setPanel(panel);
    // A 16:9 frame in a block of 720 × 448: bars above and below.
    EXPECT_LT(preview.pictureRect().height(), preview.blockRect().height() - 10);
    EXPECT_NEAR(preview.pictureRect().width(), preview.blockRect().width(), 1);
}

} // namespace
} // namespace morvane

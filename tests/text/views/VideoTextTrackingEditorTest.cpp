/*
 * Checks the sheet in which a user marks the object a text should follow. The geometry tests call
 * the editor's static functions directly: fitting the frame, turning a drag into a box, bringing a
 * proposed box into the frame and deciding whether it may be applied. The fixture's tests open the
 * real sheet, aim pointer and key events at positions given as fractions of the displayed frame
 * and read back the box or the recorded callbacks. Boxes are fractions of the frame throughout,
 * while pointer positions are in widget points, so the two are always converted through the fitted
 * image rectangle.
 */
#include "text/views/VideoTextTrackingEditor.h"

#include "controls/PointerEvents.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

// Compares field by field, so that a failure names the side that is off. The strict default suits
// plain arithmetic; boxes that came from pointer positions are compared with 1e-6.
void expectBox(const SubjectBox& actual, const SubjectBox& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// The sheet shown offscreen over a frame of `width` × `height` pixels with `box` proposed;
// the callbacks are recorded.
class VideoTextTrackingEditorTest : public ::testing::Test {
protected:
    // Replaces any sheet opened before, but leaves the applied boxes and the cancel count as they
    // are, so both add up over all sheets of a test. The frame size given here does not reach
    // imageSize: a test with another size has to set that member itself, or frame() and at() will
    // work with the wrong rectangle.
    void open(SubjectBox box, bool manual = false, int width = 1920, int height = 1080) {
        VideoTextTrackingSetup setup;
        setup.overlayID = QUuid::createUuid();
        setup.image = QImage(width, height, QImage::Format_RGB32);
        // A QImage made from a size and a format has undefined pixels until it is filled.
        setup.image.fill(Qt::darkGreen);
        setup.initialBox = box;
        setup.start = 1;
        setup.end = 4;
        setup.manualOnly = manual;
        sheet = std::make_unique<VideoTextTrackingEditor>(
            setup, [this](const SubjectBox& chosen) { applied.push_back(chosen); },
            [this] { ++cancelled; });
        sheet->show();
        // Lets the pending layout and resize events run, because frame() reads the canvas size
        // straight afterwards.
        QCoreApplication::processEvents();
    }
    // The displayed frame on the canvas.
    QRectF frame() {
        return VideoTextTrackingEditor::imageRect(QSizeF(sheet->canvas().size()), imageSize);
    }
    // A point of the frame as fractions, in canvas points.
    QPointF at(double u, double v) {
        // Fractions outside 0 to 1 are allowed and give points beyond the picture, which is how a
        // test drags past an edge.
        const QRectF shown = frame();
        return {shown.left() + u * shown.width(), shown.top() + v * shown.height()};
    }
    // A drag across the canvas by several moves.
    void drag(QWidget& widget, QPointF from, QPointF to) {
        test::press(widget, from);
        // The stop halfway makes sure that a gesture does not depend on one single move; the
        // result has to follow from the press and the last position.
        test::move(widget, (from + to) / 2);
        test::move(widget, to);
        test::release(widget, to);
    }
    void key(int which) {
        QTest::keyClick(sheet.get(), Qt::Key(which));
        QCoreApplication::processEvents();
    }

    QSizeF imageSize{1920, 1080};
    std::unique_ptr<VideoTextTrackingEditor> sheet;
    std::vector<SubjectBox> applied;
    int cancelled = 0;
};

TEST(VideoTextTrackingEditorGeometry, TheFrameIsFittedAndCentred) {
    // The frame keeps its proportions and the spare space is split evenly. The landscape frame
    // becomes 764 × 9 / 16 = 429.75 points high and starts at (500 − 429.75) / 2 = 35.125. The
    // portrait one becomes 400 × 1080 / 1920 = 225 points wide and starts at 269.5. A canvas
    // without width gives an empty rectangle.
    const struct {
        const char* name;
        QSizeF canvas;
        QSizeF image;
        QRectF expected;
    } cases[] = {
        {"landscape by width",
         {764, 500},
         {1920, 1080},
         {0, 250 - 764 * 9.0 / 32, 764, 764 * 9.0 / 16}},
        {"portrait by height", {764, 400}, {1080, 1920}, {382 - 112.5, 0, 225, 400}},
        {"an empty image counts as 1 × 1", {300, 200}, {0, 0}, {50, 0, 200, 200}},
        {"no canvas", {0, 200}, {1920, 1080}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const QRectF rect = VideoTextTrackingEditor::imageRect(each.canvas, each.image);
        EXPECT_NEAR(rect.x(), each.expected.x(), 1e-9);
        EXPECT_NEAR(rect.y(), each.expected.y(), 1e-9);
        EXPECT_NEAR(rect.width(), each.expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), each.expected.height(), 1e-9);
    }
}

TEST(VideoTextTrackingEditorGeometry, ADrawReplacesTheBoxOnlyFromAFortiethOfTheFrame) {
    // On this picture the limit of 0.025 is 10 points across and 5 points down. A width of 9.9
    // points is 0.02475 and refused, 10.2 points is 0.0255 and accepted; a height of 4.9 points is
    // 0.0245 and refused. Both sides have to reach the limit. Points outside are first pulled to
    // the edge, so (700, 400) counts as (500, 250).
    const QRectF image(100, 50, 400, 200);
    const struct {
        const char* name;
        QPointF from;
        QPointF to;
        std::optional<SubjectBox> expected;
    } cases[] = {
        {"left to right", {140, 70}, {240, 150}, SubjectBox{0.1, 0.1, 0.25, 0.4}},
        {"right to left, bottom to top", {240, 150}, {140, 70}, SubjectBox{0.1, 0.1, 0.25, 0.4}},
        {"narrower than 0.025", {140, 70}, {149.9, 150}, std::nullopt},
        {"just over 0.025 both ways",
         {140, 70},
         {150.2, 75.2},
         SubjectBox{0.1, 0.1, 0.0255, 0.026}},
        {"flatter than 0.025", {140, 70}, {240, 74.9}, std::nullopt},
        {"beyond the image clamps to its edge",
         {400, 200},
         {700, 400},
         SubjectBox{0.75, 0.75, 0.25, 0.25}},
        {"from outside on the left", {0, 0}, {140, 70}, SubjectBox{0, 0, 0.1, 0.1}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const std::optional<SubjectBox> drawn =
            VideoTextTrackingEditor::drawnBox(image, each.from, each.to);
        // Fatal, so that both values are known to exist, or both to be missing, before they are
        // read.
        ASSERT_EQ(drawn.has_value(), each.expected.has_value());
        if (drawn)
            expectBox(*drawn, *each.expected);
    }
    // A picture without width gives no box, since no fraction can be worked out from it.
    EXPECT_FALSE(VideoTextTrackingEditor::drawnBox(QRectF(0, 0, 0, 100), {0, 0}, {0, 90}));
}

TEST(VideoTextTrackingEditorGeometry, TheProposedBoxIsBroughtIntoTheFrame) {
    // A box that sticks out is shifted, not cut: 0.6 + 0.4004 ends at 1.0004, so the left side
    // moves to 0.5996 and the width stays. Only a side longer than the frame is shortened, 1.2 to
    // 1. A box without width comes back unchanged, and it is canApply that refuses it.
    const struct {
        const char* name;
        SubjectBox proposed;
        SubjectBox expected;
        bool applicable;
    } cases[] = {
        {"inside stays", {0.2, 0.3, 0.4, 0.5}, {0.2, 0.3, 0.4, 0.5}, true},
        {"0.0004 past the right edge", {0.6, 0.2, 0.4004, 0.3}, {0.5996, 0.2, 0.4004, 0.3}, true},
        {"0.0004 past the bottom", {0.1, 0.7, 0.2, 0.3004}, {0.1, 0.6996, 0.2, 0.3004}, true},
        {"larger than the frame", {-0.1, 0, 1.2, 1}, {0, 0, 1, 1}, true},
        {"no width stays refused", {0.2, 0.2, 0, 0.3}, {0.2, 0.2, 0, 0.3}, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const SubjectBox clamped = VideoTextTrackingEditor::clampedIntoFrame(each.proposed);
        expectBox(clamped, each.expected, 1e-12);
        EXPECT_EQ(VideoTextTrackingEditor::canApply(clamped), each.applicable);
    }
    // The box the clamp mends: the frame test lets it pass, the commands do not.
    const SubjectBox past{0.6, 0.2, 0.4004, 0.3};
    EXPECT_TRUE(past.isValid());
    EXPECT_FALSE(VideoTextTrackingEditor::canApply(past));
}

TEST_F(VideoTextTrackingEditorTest, TextsFollowTheRequest) {
    const struct {
        bool manual;
        QString title;
        QString detailStart;
        QString action;
    } cases[] = {
        {false, QStringLiteral("Выберите объект для трекинга"),
         QStringLiteral("Обведите объект или переместите готовую рамку."),
         QStringLiteral("Начать трекинг")},
        {true, QStringLiteral("Ключ привязки"),
         QStringLiteral("Исправьте рамку объекта в этом кадре."), QStringLiteral("Сохранить ключ")},
    };
    for (const auto& each : cases) {
        open({0.2, 0.2, 0.3, 0.3}, each.manual);
        EXPECT_EQ(sheet->titleLabel().text(), each.title);
        // Only the beginning of the detail text is compared, so the rest may change without
        // breaking the test.
        EXPECT_TRUE(sheet->detailLabel().text().startsWith(each.detailStart));
        EXPECT_EQ(sheet->applyButton().text(), each.action);
        EXPECT_EQ(sheet->size(), QSize(800, 580));
        EXPECT_EQ(sheet->resizeHandle().toolTip(), QStringLiteral("Изменить размер рамки объекта"));
    }
}

TEST_F(VideoTextTrackingEditorTest, APortraitFrameIsFittedByHeightAndTheBoxMapsToIt) {
    // Set before the sheet is opened, so that frame() fits the same portrait size that the sheet
    // shows.
    imageSize = QSizeF(1080, 1920);
    open({0.25, 0.5, 0.5, 0.25}, false, 1080, 1920);
    const QSizeF canvas(sheet->canvas().size());
    const QRectF shown = frame();
    EXPECT_NEAR(shown.height(), canvas.height(), 1e-9);
    EXPECT_NEAR(shown.left(), (canvas.width() - shown.width()) / 2, 1e-9);
    EXPECT_GT(shown.left(), 100) << "centred, not stretched over the canvas";
    const QRectF box = sheet->boxRect();
    EXPECT_NEAR(box.left(), shown.left() + 0.25 * shown.width(), 1e-9);
    EXPECT_NEAR(box.top(), shown.top() + 0.5 * shown.height(), 1e-9);
    EXPECT_NEAR(box.width(), 0.5 * shown.width(), 1e-9);
    // Widget geometry is in whole points, so the handle's exact rectangle is rounded for this
    // comparison. The two checks below use the exact one, whose right and bottom edges meet the
    // box's corner.
    EXPECT_EQ(sheet->resizeHandle().geometry(), sheet->handleRect().toRect());
    EXPECT_NEAR(sheet->handleRect().right(), box.right(), 1e-9);
    EXPECT_NEAR(sheet->handleRect().bottom(), box.bottom(), 1e-9);
}

TEST_F(VideoTextTrackingEditorTest, DrawingMovingAndResizingOnTheCanvas) {
    open({0.4, 0.4, 0.2, 0.2});
    QWidget& canvas = sheet->canvas();

    // A draw narrower than 0.025 of the frame leaves the box.
    drag(canvas, at(0.05, 0.05), at(0.07, 0.3));
    expectBox(sheet->box(), {0.4, 0.4, 0.2, 0.2});
    // A draw from the bottom right to the top left.
    drag(canvas, at(0.3, 0.35), at(0.1, 0.05));
    expectBox(sheet->box(), {0.1, 0.05, 0.2, 0.3}, 1e-6);

    // Moving the box past the right and bottom edges stops it there.
    drag(canvas, at(0.2, 0.2), at(1.5, 1.5));
    expectBox(sheet->box(), {0.8, 0.7, 0.2, 0.3}, 1e-6);
    // Resizing by the handle: never under 0.025, never out of the frame.
    QWidget& handle = sheet->resizeHandle();
    // This point is in the handle's own coordinates, unlike the canvas points from at().
    const QPointF grip(12, 12);
    // The top left corner stays at (0.8, 0.7) and both sides stop at 0.025, however far the
    // pointer goes.
    drag(handle, grip, grip - QPointF(2000, 2000));
    expectBox(sheet->box(), {0.8, 0.7, 0.025, 0.025}, 1e-6);
    sheet->wholeFrameButton().click();
    expectBox(sheet->box(), {0, 0, 1, 1});
    // The press is inside the box, so it is a move; with a width of 1 the only possible left side
    // is 0.
    drag(canvas, at(0.5, 0.5), at(0.5, 0.5) + QPointF(-30, 0));
    {
        SCOPED_TRACE("the whole frame cannot move");
        expectBox(sheet->box(), {0, 0, 1, 1});
    }
    test::press(sheet->resizeHandle(), grip);
    // First the box shrinks by half its width and a quarter of its height, then the pointer passes
    // the starting point by 500 points. The size must come back in full and stop at the frame's
    // edge.
    test::move(sheet->resizeHandle(), grip - QPointF(frame().width() / 2, frame().height() / 4));
    test::move(sheet->resizeHandle(), grip + QPointF(500, 500));
    test::release(sheet->resizeHandle(), grip + QPointF(500, 500));
    {
        SCOPED_TRACE("computed from the box at the press");
        expectBox(sheet->box(), {0, 0, 1, 1}, 1e-6);
    }
    // Drawing, moving, resizing and the whole-frame button only change the box; nothing is applied
    // until the user confirms.
    EXPECT_TRUE(applied.empty());
}

TEST_F(VideoTextTrackingEditorTest, ReturnAppliesAndEscapeCancels) {
    open({0.1, 0.1, 0.3, 0.3});
    key(Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1u);
    expectBox(applied[0], {0.1, 0.1, 0.3, 0.3});
    // The recorded callbacks do not close the sheet, so the same one can take Escape after Return.
    key(Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);

    // A proposed box 0.0004 past the edge opens inside the frame and applies.
    open({0.6, 0.2, 0.4004, 0.3});
    EXPECT_TRUE(sheet->applyButton().isEnabled());
    // The box is brought inside on opening, without any gesture: the callback gets 0.5996 as the
    // left side, not the proposed 0.6.
    sheet->applyButton().click();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_TRUE(VideoTextTrackingEditor::canApply(applied[1]));
    expectBox(applied[1], {0.5996, 0.2, 0.4004, 0.3}, 1e-12);

    // A box without area keeps the button off, and Return does nothing.
    open({0.2, 0.2, 0, 0});
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    // Return is tried apart from the button, because the key must respect the same condition. The
    // count stays at the two boxes applied by the earlier sheets.
    key(Qt::Key_Return);
    EXPECT_EQ(applied.size(), 2u);
    sheet->cancelButton().click();
    EXPECT_EQ(cancelled, 2);
}

} // namespace
} // namespace morvane

/*
 * Drives a real VideoForegroundEditor sheet with synthetic mouse and key events and a substitute
 * mask service, so no recognition model is needed. The fixture hands the sheet three callbacks
 * that write into its own members: the service counts its calls, applying appends the box and
 * selection, and cancelling raises a counter. A test opens the sheet, waits on the event loop
 * until the asynchronous recognition settles, and then compares those members with the sheet's
 * state and texts. The fitting geometry is checked separately through static functions, without a
 * window.
 */
#include "foreground/views/VideoForegroundEditor.h"

#include "core/MorvaneError.h"
#include "support/EventLoop.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace morvane {
namespace {

// The mask is 16 × 9 whatever picture was passed in, and it is white throughout, so the
// recognition result never narrows what the test outlined.
QByteArray fullMask() {
    QImage image(16, 9, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The 640 × 360 frame has the same 16:9 shape as the mask. Its plain colour does not matter,
// because the substitute service ignores the image.
VideoForegroundSetup setupOf(QSize size = {640, 360}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    return VideoForegroundSetup(VideoForegroundTarget::text(QUuid::createUuid()), image, {}, {}, {},
                                std::nullopt, std::nullopt, std::nullopt, 0, 5,
                                SubjectBox{0.25, 0.1, 0.5, 0.8});
}

class VideoForegroundEditorTest : public ::testing::Test {
protected:
    // The service captures the fixture, so an opened sheet must not outlive it. The tests keep
    // their sheets in local variables, which are destroyed before the fixture is.
    VideoForegroundEditor::Options options() {
        VideoForegroundEditor::Options made;
        made.maskService = [this](const QImage&, const VideoObjectSelection&,
                                  const CancellationTokenPtr&) -> std::optional<QByteArray> {
            // Counted before the failure is raised, so a failed recognition is counted as well.
            ++calls;
            if (fails)
                throw MorvaneError(MorvaneError::Case::frameUnavailable);
            return fullMask();
        };
        return made;
    }
    std::unique_ptr<VideoForegroundEditor> open(VideoForegroundEditor::Options given) {
        auto sheet = std::make_unique<VideoForegroundEditor>(
            setupOf(),
            [this](const SubjectBox& box, const std::optional<VideoObjectSelection>& selection) {
                applied.emplace_back(box, selection);
            },
            [this] { ++cancelled; }, std::move(given));
        sheet->show();
        // Exposure matters because the first recognition starts when the sheet appears, and the
        // mouse positions depend on the canvas having its laid-out size.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    // sendEvent delivers synchronously, so the sheet has handled the key by the time this returns
    // and the test can check the callbacks straight away.
    static void key(QWidget& widget, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
    }
    // A canvas point at a fraction of the displayed frame.
    static QPoint at(VideoForegroundEditor& sheet, double x, double y) {
        // The fractions refer to the fitted picture, not to the canvas, whose margins must be
        // skipped. Rounding to whole pixels is why the boxes are later compared with a tolerance
        // of 0.01.
        const QRectF shown = VideoForegroundEditor::displayedRect(
            QSizeF(sheet.canvas().size()), QSizeF(sheet.state().image().size()));
        return QPointF(shown.left() + shown.width() * x, shown.top() + shown.height() * y)
            .toPoint();
    }

    // Atomic, so that the mask service may use them from a thread other than the test's.
    std::atomic<int> calls{0};
    std::atomic<bool> fails{false};
    std::vector<std::pair<SubjectBox, std::optional<VideoObjectSelection>>> applied;
    int cancelled = 0;
};

TEST_F(VideoForegroundEditorTest, TheFrameIsFittedAndCentred) {
    struct Case {
        QSizeF canvas;
        QSizeF image;
        QRectF expected;
    };
    // The smaller of the two scales wins and the rest is split evenly. For the first case 400 /
    // 1080 = 0.3704 is below 800 / 1920 = 0.4167, so the width is 1920 × 0.3704 = 711.111 and the
    // left margin (800 − 711.111) / 2 = 44.444.
    const std::vector<Case> cases = {
        {{800, 400}, {1920, 1080}, {44.444, 0, 711.111, 400}},
        {{800, 600}, {1920, 1080}, {0, 75, 800, 450}},
        {{800, 400}, {1080, 1920}, {287.5, 0, 225, 400}},
    };
    for (const Case& test : cases) {
        const QRectF shown = VideoForegroundEditor::displayedRect(test.canvas, test.image);
        EXPECT_NEAR(shown.left(), test.expected.left(), 0.01);
        EXPECT_NEAR(shown.top(), test.expected.top(), 0.01);
        EXPECT_NEAR(shown.width(), test.expected.width(), 0.01);
        EXPECT_NEAR(shown.height(), test.expected.height(), 0.01);
    }
    // The inverse direction, from canvas to frame fractions: (150 − 100) / 200 = 0.25 across and
    // 25 / 100 = 0.25 down.
    const QPointF point = VideoForegroundEditor::framePoint({100, 0, 200, 100}, {150, 25});
    EXPECT_DOUBLE_EQ(point.x(), 0.25);
    EXPECT_DOUBLE_EQ(point.y(), 0.25);
}

TEST_F(VideoForegroundEditorTest, ALassoDragIsRecognisedAndReturnAppliesItsBox) {
    auto sheet = open(options());
    EXPECT_EQ(sheet->size(), QSize(860, 620));
    EXPECT_EQ(sheet->canvas().accessibleName(),
              QStringLiteral("Обведите любой предмет или уточните выделение кистью"));
    EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.tool.erase"))->text(),
              QStringLiteral("Кисть \u2212"));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->applyButton().isEnabled(); }));
    EXPECT_EQ(sheet->statusText().text(), QStringLiteral("Выделение готово"));
    EXPECT_EQ(sheet->applyButton().text(), QStringLiteral("Начать трекинг"));
    EXPECT_EQ(calls, 1) << "the starting rectangle is recognised when the sheet appears";

    // Clear, then a lasso from (0.2, 0.3) to (0.6, 0.7) dragged over the canvas.
    sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear"))->click();
    EXPECT_FALSE(
        sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear"))->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->state().analyzing(); }));
    EXPECT_EQ(sheet->statusText().text(),
              QStringLiteral("Обведите предмет или добавьте его кистью"));
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    QWidget& canvas = sheet->canvas();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, at(*sheet, 0.2, 0.3));
    QTest::mouseMove(&canvas, at(*sheet, 0.4, 0.5));
    QTest::mouseMove(&canvas, at(*sheet, 0.6, 0.7));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at(*sheet, 0.6, 0.7));
    // Exactly one operation: clearing dropped the starting rectangle, and the whole drag counts as
    // a single lasso however many moves it had.
    ASSERT_EQ(sheet->state().selection().operations.size(), 1u);
    EXPECT_EQ(sheet->statusText().text(), QStringLiteral("Уточняю выделение…"));
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    key(*sheet, Qt::Key_Return);
    EXPECT_TRUE(applied.empty()) << "Return waits for the recognition";
    ASSERT_TRUE(test::waitUntil([&] { return sheet->applyButton().isEnabled(); }));
    // One call for the starting rectangle and one for the lasso. Clearing asked for none, since an
    // empty selection leaves nothing to recognise.
    EXPECT_EQ(calls, 2);

    key(*sheet, Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1u);
    const SubjectBox& box = applied[0].first;
    EXPECT_NEAR(box.x, 0.2, 0.01);
    EXPECT_NEAR(box.y, 0.3, 0.01);
    // The box spans the two ends of the drag: 0.6 − 0.2 = 0.4 wide and 0.7 − 0.3 = 0.4 high.
    EXPECT_NEAR(box.width, 0.4, 0.01);
    EXPECT_NEAR(box.height, 0.4, 0.01);
    ASSERT_TRUE(applied[0].second);
    EXPECT_TRUE(applied[0].second->isValid());
    EXPECT_EQ(cancelled, 0);

    key(*sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(VideoForegroundEditorTest, AFrameThatCouldNotBeOpenedDisablesApplying) {
    VideoForegroundEditor::Options given = options();
    given.recognitionEnabled = false;
    given.recognitionError = QStringLiteral("Не удалось получить выбранный кадр.");
    auto sheet = open(std::move(given));
    // Nothing signals that a recognition did not start, so the test gives it time to start before
    // checking that the count is still zero.
    test::runEventsFor(300);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sheet->statusText().text(), QStringLiteral("Не удалось открыть кадр"));
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    key(*sheet, Qt::Key_Return);
    EXPECT_TRUE(applied.empty());

    VideoForegroundEditor::Options loading = options();
    // The same disabled recognition but without an error text: the sheet then reads as still
    // loading its frame, not as failed.
    loading.recognitionEnabled = false;
    auto waiting = open(std::move(loading));
    EXPECT_EQ(waiting->statusText().text(), QStringLiteral("Открываю выбранный кадр…"));
}

TEST_F(VideoForegroundEditorTest, AFailedRecognitionShowsItsMessageUnderTheButtons) {
    // Set before the sheet is opened, because recognition begins as soon as it appears.
    fails = true;
    auto sheet = open(options());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->state().analyzing(); }));
    EXPECT_TRUE(sheet->errorText().isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->errorText().text(),
              MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
    EXPECT_FALSE(sheet->applyButton().isEnabled());
}

TEST_F(VideoForegroundEditorTest, TheBlurUseShowsItsOwnTexts) {
    VideoForegroundEditor::Options given = options();
    given.title = QStringLiteral("Выделение объекта");
    given.actionTitle = QStringLiteral("Применить и рассчитать маску");
    given.canApply = false;
    auto sheet = open(std::move(given));
    EXPECT_EQ(sheet->applyButton().text(), QStringLiteral("Применить и рассчитать маску"));
    // Waiting for the recognition first shows that the button stays disabled because of canApply
    // and not because the mask is still missing.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->state().recognized(); }));
    EXPECT_FALSE(sheet->applyButton().isEnabled()) << "the caller does not allow applying";
}

} // namespace
} // namespace morvane

/*
 * Drives the real editor window by mouse and keyboard to cut a subject out for a text: add the
 * text, outline the subject on a sheet, track it, then restyle and remove the cut-out. The two
 * tests are a pair: the journey builds the project and launches the scene through runJourney, and
 * the scene does the work. Each step of the scene needs the state left by the one before. Analysis
 * and tracking finish in their own time, so the scene polls the model or the widgets before it
 * goes on.
 */
#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "foreground/editing/ForegroundEditing.h"
#include "foreground/views/VideoForegroundControls.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInspector.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Decides which of the two tests works: when set the scene runs and the journey skips, otherwise
// the reverse. This also keeps the child process from launching a journey of its own.
const char* projectVariable = "MORVANE_FOREGROUND_PROJECT";
const QString vtest = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");

// xdotool takes screen coordinates, so points within a widget are mapped first, rounded to whole
// pixels.
QPoint onScreen(QWidget& widget, QPointF local) {
    return widget.mapToGlobal(local.toPoint());
}

void moveTo(QPoint point) {
    test::xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
}

// Runs in a child process on the virtual screen: a text over the walkers of vtest.avi gets the
// walker on the left as its subject, outlined with the lasso on the sheet, then tracked.
TEST(ForegroundScene, OutlineAWalkerAndTrackIt) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by ForegroundJourney on a virtual screen";
    test::JourneyWindow program;
    // An ASSERT inside a helper returns only from that helper; the wrapper is what stops this test
    // when the window fails to show.
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1280, 800)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    ForegroundEditing& foreground = model.componentRegistry().get<ForegroundEditing>();
    texts.addVideoText(0.5);
    ASSERT_TRUE(waitUntil([&] { return texts.selectedVideoText().has_value(); }));
    texts.setVideoTextRange(texts.selectedVideoText()->id, 0.5, 2.5);
    model.showInspectorSection(InspectorSection::text);
    auto* inspector = program.window.findChild<VideoTextInspector*>();
    ASSERT_NE(inspector, nullptr);
    // The block may not exist yet when the inspector is found; the lookup below would then give
    // null and the next line would dereference it.
    ASSERT_TRUE(waitUntil([&] { return inspector->findChild<VideoForegroundControls*>(); }));
    auto* block = inspector->findChild<VideoForegroundControls*>();
    auto* choose = block->findChild<QPushButton*>(QStringLiteral("foreground.choose"));
    ASSERT_TRUE(waitUntil([&] { return choose->isVisible(); }));
    test::runEventsFor(500);
    test::clickWidget(*choose);

    ASSERT_TRUE(waitUntil([&] { return program.window.foregroundEditorSheet().dialog(); }));
    auto* sheet =
        qobject_cast<VideoForegroundEditor*>(program.window.foregroundEditorSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Lets an analysis already under way finish, so that the later wait is for the one that
    // follows the lasso.
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }));
    test::runEventsFor(300);

    // "Очистить", then a lasso drawn around the walker on the left (about x 0.36…0.43,
    // y 0.36…0.53 of the frame) and closed on its start.
    test::clickWidget(*sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear")));
    QWidget& canvas = sheet->canvas();
    const QRectF shown = VideoForegroundEditor::displayedRect(
        QSizeF(canvas.size()), QSizeF(sheet->state().image().size()));
    // Turns fractions of the picture into a screen point, leaving out the margins around the
    // picture. With the picture 800 wide starting at 10, x 0.40 gives 10 + 320 = 330 in the
    // canvas.
    const auto at = [&](double x, double y) {
        return onScreen(canvas,
                        {shown.left() + shown.width() * x, shown.top() + shown.height() * y});
    };
    // The last point lies only 0.005 of the height below the first, which closes the loop.
    const std::vector<QPointF> outline = {{0.355, 0.34}, {0.40, 0.33},  {0.44, 0.36},
                                          {0.445, 0.45}, {0.43, 0.54},  {0.38, 0.545},
                                          {0.35, 0.50},  {0.345, 0.42}, {0.355, 0.345}};
    // The pointer goes to the start before the button is pressed, or the lasso would begin
    // wherever the last click left it.
    moveTo(at(outline[0].x(), outline[0].y()));
    test::xdotool({"mousedown", "1"});
    for (const QPointF& point : outline) {
        moveTo(at(point.x(), point.y()));
        // Gives the sheet time to take each move by itself; Qt may merge moves that are waiting
        // together, and the outline would lose corners.
        test::runEventsFor(40);
    }
    test::xdotool({"mouseup", "1"});
    QElapsedTimer sinceEdit;
    // Started before the short event run below, so the recorded time includes those 50 ms as well
    // as the polling.
    sinceEdit.start();
    test::runEventsFor(50);
    // The lasso is the only operation left after the clearing.
    ASSERT_EQ(sheet->state().selection().operations.size(), 1u);
    EXPECT_GT(sheet->state().selection().operations[0].points.size(), 4u)
        << "the closed lasso keeps its drawn shape";
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    const qint64 previewMilliseconds = sinceEdit.elapsed();
    // Recorded beside the screenshots for review: the time is not asserted.
    QFile record(QCoreApplication::applicationDirPath() +
                 QStringLiteral("/foreground-preview-time.txt"));
    // A file that cannot be opened only leaves the record out; the test goes on.
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        record.write(QByteArray::number(previewMilliseconds) +
                     " ms from the last edit to the green preview\n");
    ASSERT_TRUE(sheet->state().recognized());
    EXPECT_EQ(sheet->statusText().text(), QStringLiteral("Выделение готово"));
    test::runEventsFor(300);
    test::screenshot(QStringLiteral("foreground-sheet"));

    // Return starts tracking: the sheet closes, the progress reads the tracking.
    test::xdotool({"key", "--clearmodifiers", "Return"});
    // The start is awaited before the end: waiting only for the flag to be false could succeed
    // before tracking had begun.
    ASSERT_TRUE(waitUntil([&] { return foreground.isTrackingForeground.get(); }, 10000));
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Отслеживаю передний план…"));
    test::runEventsFor(300);
    test::screenshot(QStringLiteral("foreground-tracking"));
    ASSERT_TRUE(waitUntil([&] { return !foreground.isTrackingForeground.get(); }, 300000));
    const VideoForegroundTarget target = VideoForegroundTarget::text(texts.selectedVideoText()->id);
    // The flag falls whether or not tracking succeeded, so the result itself is checked and the
    // notice is printed on failure.
    ASSERT_TRUE(foreground.foreground(target).has_value())
        << foreground.foregroundNotice.get().value_or(QString()).toStdString();
    test::runEventsFor(500);
    auto* status = block->findChild<QLabel*>(QStringLiteral("foreground.status"));
    ASSERT_TRUE(waitUntil([&] { return status->isVisible(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Передний план выбран"));
    test::screenshot(QStringLiteral("foreground-chosen"));

    // The outline on, its colour changed in one visit of the picker, then the cut-out removed.
    test::clickWidget(*block->findChild<QCheckBox*>(QStringLiteral("foreground.outline")));
    // Dereferencing the result relies on the check above that the target has a foreground.
    ASSERT_TRUE(waitUntil([&] { return foreground.foreground(target)->outlineEnabled; }, 5000));
    auto* color = block->findChild<EditorColorButton*>(QStringLiteral("foreground.color"));
    ASSERT_TRUE(waitUntil([&] { return color->isVisible(); }, 5000));
    // The inspector's right part lies past the virtual screen's edge: the swatch is pressed
    // directly.
    color->click();
    test::runEventsFor(300);
    ASSERT_TRUE(color->isPresented());
    const VideoRGBA red{1, 0.2, 0.1, 1};
    // The two editing calls bracket the change as the picker's visit does: begin, new colour, end.
    color->editing(true);
    color->changed(red);
    color->editing(false);
    color->dismiss();
    test::runEventsFor(300);
    EXPECT_EQ(foreground.foreground(target)->outlineColor, red);
    test::screenshot(QStringLiteral("foreground-outline"));
    block->findChild<QPushButton*>(QStringLiteral("foreground.remove"))->click();
    // Removal empties the target's foreground, and the button that chooses one must then come
    // back.
    ASSERT_TRUE(waitUntil([&] { return !foreground.foreground(target); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return choose->isVisible(); }, 5000));
}

TEST(ForegroundJourney, AWalkerIsOutlinedOnTheSheetAndTracked) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    if (!QFile::exists(vtest))
        GTEST_SKIP() << "vtest.avi comes with Debian's opencv-doc";
    const EditorProject project = test::journeyProject(vtest, QStringLiteral("Прохожие"), {}, 4);
    // This string must follow the scene's suite and test names when either is renamed.
    test::runJourney(projectVariable, project,
                     QStringLiteral("ForegroundScene.OutlineAWalkerAndTrackIt"));
}

} // namespace
} // namespace morvane

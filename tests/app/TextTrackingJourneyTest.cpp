/*
 * Ties a text to a moving object through the tracking sheet and checks the stored result after
 * each stage. A journey test prepares the project and passes it to the scene through an
 * environment variable, which also decides which of the two skips. The scene works with screen
 * coordinates: helpers drag the virtual pointer, and fractions of the picture are converted to
 * global points. One text carries through all the stages, from box and track to manual key,
 * cancelled sheet and trimmed bar, so a later stage relies on the values left by the earlier ones.
 * Undo counts taken before a stage show how many steps it added.
 */
#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "controls/EffectTimelineInterval.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInspector.h"
#include "text/views/VideoTextTimelineLane.h"
#include "text/views/VideoTextTrackingEditor.h"
#include "text/views/VideoTextTrackingSection.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Differs from the variable of the text inspector journey, so the child of one does not wake the
// scene of the other.
const char* projectVariable = "MORVANE_TEXT_TRACKING_PROJECT";

void moveTo(QPoint point) {
    test::xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    // Events run after each move, so the window can handle the steps one by one instead of seeing
    // a single jump.
    test::runEventsFor(40);
}

// Presses at `from`, moves in steps to `to` and releases there, with the virtual pointer.
void dragOnScreen(QPoint from, QPoint to) {
    // xdotool presses wherever the pointer is, so it has to arrive before the button goes down.
    moveTo(from);
    test::xdotool({"mousedown", "1"});
    // Multiplying before dividing makes the last step land exactly on `to`: over 100 pixels the
    // offsets are 17, 33, 50, 67, 83 and 100.
    for (int step = 1; step <= 6; ++step)
        moveTo(from + (to - from) * step / 6);
    test::xdotool({"mouseup", "1"});
    test::runEventsFor(200);
}

// The open tracking sheet, once it shows.
VideoTextTrackingEditor* openedSheet(MainWindow& window) {
    if (!waitUntil([&] { return window.textTrackingEditorSheet().dialog() != nullptr; }, 30000))
        return nullptr;
    // The cast gives null for a dialog of another class, so a null answer means either that no
    // sheet opened in time or that it was the wrong one.
    auto* sheet = qobject_cast<VideoTextTrackingEditor*>(window.textTrackingEditorSheet().dialog());
    if (sheet && QTest::qWaitForWindowExposed(sheet))
        test::runEventsFor(300);
    return sheet;
}

// Runs in a child process on the virtual screen: a text is tied to an object boxed on the
// sheet (drawn, moved, resized), tracked, corrected by a manual key and trimmed on its lane.
TEST(TextTrackingScene, BoxTrackCorrectAndTrim) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TextTrackingJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1260, 790)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    texts.addVideoText(0.5);
    ASSERT_TRUE(waitUntil([&] { return texts.selectedVideoText().has_value(); }));
    // Kept for the end of the scene, where the lane's bar is looked up by this id.
    const QUuid id = texts.selectedVideoText()->id;
    // Fixed times for the later stages: the manual key at 2 s falls inside the range, and the trim
    // starts from an end of 3 s.
    texts.setVideoTextRange(id, 0.5, 3.0);
    model.showInspectorSection(InspectorSection::text);
    auto* inspector = program.window.findChild<VideoTextInspector*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(waitUntil([&] { return inspector->findChild<VideoTextTrackingSection*>(); }));
    auto* section = inspector->findChild<VideoTextTrackingSection*>();
    ASSERT_TRUE(waitUntil([&] { return section->trackButton().isVisible(); }));
    EXPECT_EQ(section->trackButton().text(), QStringLiteral("Привязать к движению объекта…"));
    test::runEventsFor(500);
    test::clickWidget(section->trackButton());

    VideoTextTrackingEditor* sheet = openedSheet(program.window);
    // Taken before the assertion, so a sheet that fails to open still leaves a picture of the
    // window.
    test::screenshot(QStringLiteral("text-tracking-opening"));
    ASSERT_NE(sheet, nullptr)
        << texts.videoTextTrackingNotice.get().value_or(QString()).toStdString() << " alert: "
        << (model.alert->has_value() ? model.alert->value().message.toStdString() : std::string())
        << " setup: " << texts.videoTextTrackingSetup->has_value();
    EXPECT_EQ(sheet->titleLabel().text(), QStringLiteral("Выберите объект для трекинга"));
    QWidget& canvas = sheet->canvas();
    // Box coordinates are fractions of the picture, not of the canvas, so drags are measured from
    // the rectangle the picture fills.
    const QRectF shown =
        VideoTextTrackingEditor::imageRect(QSizeF(canvas.size()), QSizeF(640, 360));
    const auto at = [&](double u, double v) {
        return canvas.mapToGlobal(
            QPointF(shown.left() + shown.width() * u, shown.top() + shown.height() * v).toPoint());
    };
    // Drawn outside the proposed box, moved right by a tenth of the frame, then grown.
    dragOnScreen(at(0.05, 0.1), at(0.3, 0.5));
    // One and a half screen pixels as a fraction of the picture's width: 0.0025 for a width of
    // 600. Heights get a wider tolerance because a pixel is a larger share of the shorter side.
    const double pixel = 1.5 / shown.width();
    // The corners at 0.05 and 0.3 across, 0.1 and 0.5 down, give a width of 0.25 and a height of
    // 0.4.
    EXPECT_NEAR(sheet->box().x, 0.05, pixel);
    EXPECT_NEAR(sheet->box().width, 0.25, pixel);
    EXPECT_NEAR(sheet->box().height, 0.4, 2 * pixel);
    // The press at (0.15, 0.3) falls inside the box just drawn, so the drag moves it: x goes from
    // 0.05 to 0.15 and the width stays.
    dragOnScreen(at(0.15, 0.3), at(0.25, 0.3));
    EXPECT_NEAR(sheet->box().x, 0.15, 2 * pixel);
    EXPECT_NEAR(sheet->box().width, 0.25, pixel);
    QWidget& handle = sheet->resizeHandle();
    // Read only after the move, since the handle's place follows the box. The drag then adds 0.05
    // to the width and 0.1 to the height, giving 0.3 and 0.5.
    const QPoint grip = handle.mapToGlobal(handle.rect().center());
    dragOnScreen(grip, grip + QPoint(int(shown.width() * 0.05), int(shown.height() * 0.1)));
    EXPECT_NEAR(sheet->box().width, 0.3, 2 * pixel);
    EXPECT_NEAR(sheet->box().height, 0.5, 3 * pixel);
    test::screenshot(QStringLiteral("text-tracking-sheet"));

    // Return starts tracking: one undo step once the track is stored.
    const std::size_t undos = model.undoCount();
    test::xdotool({"key", "--clearmodifiers", "Return"});
    // Before Return is handled no tracking runs, so waiting for isTrackingVideoText alone could
    // pass at once. The setup has to be gone first; then tracking gets up to five minutes.
    ASSERT_TRUE(waitUntil([&] { return !texts.videoTextTrackingSetup->has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !texts.isTrackingVideoText.get(); }, 300000));
    const VideoTextOverlay trackedText = *texts.selectedVideoText();
    ASSERT_TRUE(trackedText.trackingSamples && !trackedText.trackingSamples->empty())
        << texts.videoTextTrackingNotice.get().value_or(QString()).toStdString();
    EXPECT_NEAR(trackedText.trackingBox->x, 0.15, 2 * pixel);
    EXPECT_EQ(model.undoCount(), undos + 1);
    test::runEventsFor(500);
    ASSERT_TRUE(waitUntil([&] { return inspector->findChild<VideoTextTrackingSection*>(); }));
    // Looked up afresh, so the scene does not depend on the section widget surviving the change of
    // the text.
    section = inspector->findChild<VideoTextTrackingSection*>();
    EXPECT_EQ(section->trackButton().text(), QStringLiteral("Выбрать объект заново…"));
    EXPECT_TRUE(section->repairCursorButton().isVisible());
    test::screenshot(QStringLiteral("text-tracking-tracked"));

    // A manual key at 2 s through the same sheet, stored with Return.
    model.playback().scrub(2.0);
    test::runEventsFor(300);
    ASSERT_TRUE(section->addKeyButton().isEnabled());
    test::clickWidget(section->addKeyButton());
    sheet = openedSheet(program.window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel().text(), QStringLiteral("Ключ привязки"));
    EXPECT_EQ(sheet->applyButton().text(), QStringLiteral("Сохранить ключ"));
    test::screenshot(QStringLiteral("text-tracking-key-sheet"));
    // The box is left as the sheet proposes it; accepting it is enough to store a key.
    test::xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !texts.videoTextTrackingSetup->has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return texts.selectedVideoText()->trackingKeys.size() == 1; }))
        << texts.videoTextTrackingNotice.get().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return section->keyTimeButtons().size() == 1; }));
    EXPECT_EQ(section->keyTimeButtons()[0]->text(), QStringLiteral("00:00:02.000"));

    // The sheet cancelled with Escape changes nothing.
    const std::size_t beforeCancel = model.undoCount();
    test::clickWidget(section->trackButton());
    sheet = openedSheet(program.window);
    ASSERT_NE(sheet, nullptr);
    test::xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !program.window.textTrackingEditorSheet().dialog(); }));
    EXPECT_FALSE(texts.videoTextTrackingSetup->has_value());
    EXPECT_EQ(model.undoCount(), beforeCancel);
    EXPECT_EQ(texts.selectedVideoText()->trackingKeys.size(), 1u);

    // The text's bar on its lane: its end dragged half a second later is one undo step.
    auto* lane = program.window.findChild<VideoTextTimelineLane*>();
    ASSERT_NE(lane, nullptr);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(id) && lane->bar(id)->isVisible(); }));
    EffectTimelineInterval& bar = *lane->bar(id);
    // Pixels per second on the lane. At 100 the drag is 50 pixels, which moves the end from 3.0 to
    // about 3.5 s, with a tolerance of 0.02 s plus one frame.
    const double perSecond = bar.position(1) - bar.position(0);
    const QPoint end = bar.mapToGlobal(bar.gripRect(+1).center().toPoint());
    const std::size_t beforeTrim = model.undoCount();
    dragOnScreen(end, end + QPoint(int(perSecond / 2), 0));
    // The adjustment must have ended before the end time and the undo count are read.
    ASSERT_TRUE(waitUntil([&] { return !texts.isAdjustingVideoText.get(); }));
    EXPECT_NEAR(texts.selectedVideoText()->end, 3.5, 2 / perSecond + model.frameDuration());
    EXPECT_EQ(model.undoCount(), beforeTrim + 1);
    test::runEventsFor(300);
    test::screenshot(QStringLiteral("text-tracking-lane"));
    model.undo();
    test::runEventsFor(300);
    // Undo brings back the stored end rather than a dragged one, so the tolerance no longer
    // depends on pixels.
    EXPECT_NEAR(texts.selectedVideoText()->end, 3.0, 1e-9);
}

TEST(TextTrackingJourney, ATextIsTiedToAnObjectThroughTheSheet) {
    // The scene's child has the variable set, and there this test must not launch another journey.
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    const QString source = test::journeyVideo("text-tracking-journey.mp4");
    EditorProject project;
    project.sourcePath = source;
    // Six seconds leave room for the text's range up to 3 s and for the trim to 3.5 s.
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Текст");
    fragment.end = 6;
    project.segments = {fragment};
    test::runJourney(projectVariable, project,
                     QStringLiteral("TextTrackingScene.BoxTrackCorrectAndTrim"));
}

} // namespace
} // namespace morvane

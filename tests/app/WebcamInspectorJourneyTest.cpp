/*
 * Takes a webcam recording through its whole life in the inspector's block: added, given another
 * sound, shape and width, extended by a second piece, and undone. The scene works the block's
 * controls with real clicks, drags and typing, then reads the outcome from the model and from the
 * inspector's view state. The stages depend on one another, since the undo count is compared with
 * the value taken at the start: four steps after the width, five after the added piece, none after
 * five undos. A new edit in the middle therefore changes the later counts and the length of the
 * undo loop.
 */
#include "WindowJourney.h"

#include "app/WidgetDialogs.h"
#include "controls/DisclosureGroup.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/ScrubbableTimeField.h"
#include "media/editing/VideoMediaEditing.h"
#include "support/EventLoop.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "webcam/views/WebcamInspector.h"

#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

// The prefix keeps these pictures apart from those of the other scenes, which also use short
// numbered names.
void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-inspector-") + name);
}

const char* projectVariable = "MORVANE_WEBCAM_INSPECTOR_PROJECT";

// Runs in a child process on the virtual screen: the camera file is added from the block and
// aligned for real, its sound and shape are switched, the window is made 40 % wide, the first
// gap is filled by hand, and five undo steps take the recording out again.
TEST(WebcamInspectorScene, TheWholeWebcamWorkflowRunsFromTheBlock) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamInspectorJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    // The lambda refers to the journey's window, so the dialogs must not outlive it.
    model->dialogs = WidgetDialogs::make([&window] { return static_cast<QWidget*>(&window); },
                                         [] { return std::optional<QString>(); });
    const auto settled = [&] { return journey.settled(); };
    WebcamRecordingEditing& webcam = model->componentRegistry().get<WebcamRecordingEditing>();
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    auto* inspector = journey.showInspector<WebcamInspector>(InspectorSection::media);
    ASSERT_TRUE(inspector);
    test::runEventsFor(800);
    // The base for the undo counts below, taken before the first edit.
    const std::size_t steps = model->undoCount();

    // 1. The camera file, chosen in the open panel, is aligned by its sound.
    test::answerOpenPanel(test::webcamFilm(), QStringLiteral("webcam-inspector-1-panel"));
    test::clickWidget(test::namedChild<QPushButton>(*inspector, QStringLiteral("webcam.add")));
    // The flag is also off before the import begins, so the notice is needed to tell a finished
    // import from one not yet started; value_or covers the time when there is no notice.
    ASSERT_TRUE(waitUntil([&] {
        return !webcam.isImportingWebcam && settled() &&
               webcam.webcamNotice->value_or(QString()).startsWith(u"Найдено частей");
    }));
    ASSERT_EQ(webcam.webcamPieces().size(), 1u);
    // The model has the piece already, but the block may show its track section later, and the
    // clicks that follow need it on screen.
    ASSERT_TRUE(waitUntil([&] {
        return test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.track")).isVisible();
    }));
    test::runEventsFor(800);
    screenshot(QStringLiteral("2-added"));

    // 2. The camera's sound, the rectangle, and a window 40 % wide.
    test::clickWidget(
        test::iconTile(test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.audio")),
                       QStringLiteral("Вебкамера")));
    // The track can be read without a check here, because the single piece found above came with
    // it.
    ASSERT_TRUE(waitUntil([&] {
        return model->webcamTrack.get()->audioSource == WebcamAudioSource::camera && settled();
    }));
    test::clickWidget(
        test::iconTile(test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.shape")),
                       QStringLiteral("Прямоугольник")));
    ASSERT_TRUE(waitUntil(
        [&] { return model->webcamTrack.get()->shape == WebcamShape::rectangle && settled(); }));
    {
        auto& size =
            test::namedChild<FilledValueControl>(*inspector, QStringLiteral("webcam.size"));
        FilledValueInputView& bar = size.input();
        // The drag uses positions on the screen, so the bar has to be scrolled into sight first.
        test::scrollIntoView(bar);
        // One point moves the value by the range over the bar's width.
        const double perPoint = (0.9 - 0.05) / bar.width();
        // On a bar 170 points wide a point is worth 0.85 / 170 = 0.005, so going from 0.25 to 0.4
        // takes 30 points to the right. A value above 0.4 gives a negative distance, a drag to the
        // left.
        const double by = (0.4 - size.value()) / perPoint;
        test::dragOnScreen(bar, QPointF(bar.width() * 0.3, bar.height() / 2.0), QPointF(by, 0));
        // The width and the undo count are read only after the drag has ended and its edit has
        // settled.
        ASSERT_TRUE(waitUntil([&] { return !media.isAdjustingVideoMedia && settled(); }));
        EXPECT_NEAR(webcam.webcamPieces().front().webcamInset->width, 0.4, 0.011);
        // The space before the percent sign is dropped, so the check depends on the number alone.
        EXPECT_EQ(bar.displayedNumber().remove(u' '), QStringLiteral("40%"));
    }
    // The import, the sound, the shape and the width make one step each; the whole drag counts
    // once, however many moves it took.
    EXPECT_EQ(model->undoCount(), steps + 4);

    // 3. The first listed gap, filled from 1 s into the camera recording.
    auto& gaps = test::namedChild<DisclosureGroup>(*inspector, QStringLiteral("webcam.gaps"));
    test::clickWidget(gaps.toggle());
    ASSERT_TRUE(waitUntil([&] { return gaps.isExpanded(); }));
    const QList<QPushButton*> buttons =
        inspector->findChildren<QPushButton*>(QStringLiteral("webcam.gap"));
    std::vector<QPushButton*> listed(buttons.begin(), buttons.end());
    ASSERT_FALSE(listed.empty());
    // findChildren follows the object tree and not the screen, so the buttons are sorted by height
    // to make the first one the topmost.
    std::sort(listed.begin(), listed.end(),
              [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    test::clickWidget(*listed.front());
    ASSERT_TRUE(waitUntil([&] { return inspector->viewState().manualExpanded; }));
    const std::vector<AudioReplacementRange> uncovered = webcam.webcamGaps();
    ASSERT_FALSE(uncovered.empty());
    // Clicking a gap copies its bounds into the manual fields. Comparing them with the first gap
    // of the model also checks that the list on screen starts with that gap.
    EXPECT_DOUBLE_EQ(inspector->viewState().manualStart, uncovered.front().start);
    EXPECT_DOUBLE_EQ(inspector->viewState().manualEnd, uncovered.front().end);
    {
        auto& offset = test::namedChild<ScrubbableTimeField>(*inspector,
                                                             QStringLiteral("webcam.manualOffset"));
        FilledValueInputView& input = offset.input();
        test::scrollIntoView(input);
        test::clickAt(input.mapToGlobal(input.numberArea().center().toPoint()));
        // Typing starts only once the field takes text, or the keys would go elsewhere.
        ASSERT_TRUE(waitUntil([&] { return input.isTyping(); }));
        // Selecting everything makes the typed time replace the old one and not add to it.
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "00:00:01.000"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitUntil([&] { return inspector->viewState().manualOffset == 1.0; }));
    }
    test::clickWidget(test::namedChild<QPushButton>(*inspector, QStringLiteral("webcam.addPiece")));
    // One aligned piece and one added by hand make two; on a time-out the notice is printed to
    // help explain it.
    ASSERT_TRUE(waitUntil([&] { return webcam.webcamPieces().size() == 2 && settled(); }))
        << webcam.webcamNotice->value_or(QString()).toStdString();
    EXPECT_EQ(model->undoCount(), steps + 5);
    test::runEventsFor(1000);

    // 4. The result on screen; five undo steps take the recording out again.
    screenshot(QStringLiteral("3-filled"));
    window.activateWindow();
    test::runEventsFor(300);
    // The document settles after each press, so that no undo is sent while the one before is still
    // being carried out.
    for (int step = 0; step < 5; ++step) {
        xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil(settled));
        test::runEventsFor(300);
    }
    ASSERT_TRUE(waitUntil([&] { return !model->hasWebcamTrack(); }));
    // Being back at the base shows that the five presses undid exactly the edits of this scene.
    EXPECT_EQ(model->undoCount(), steps);
    ASSERT_TRUE(waitUntil([&] {
        return test::namedChild<QPushButton>(*inspector, QStringLiteral("webcam.add")).isVisible();
    }));
    test::runEventsFor(800);
    screenshot(QStringLiteral("4-undone"));
}

// The name passed on is the scene's suite and test name, so renaming the TEST above means changing
// it here too.
TEST(WebcamInspectorJourney, TheRecordingIsAddedShapedFilledAndUndoneFromTheBlock) {
    test::runScreencastJourney(
        projectVariable,
        QStringLiteral("WebcamInspectorScene.TheWholeWebcamWorkflowRunsFromTheBlock"));
}

} // namespace
} // namespace morvane

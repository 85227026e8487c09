/*
 * Works the media section of the sidebar with pointer and key events sent by xdotool, and reads
 * the results back from the model and the preview canvas. The scene is one chain: the overlay
 * selected at the start is resized, turned and given an exit animation, and the undo count is
 * compared with the count from the step before. Screen input is handled later than the call that
 * sends it, so each stage waits for a condition before it reads values or sends more input. The
 * journey test prepares the project and launches the scene; one environment variable decides which
 * of the two skips.
 */
#include "WindowJourney.h"

#include "controls/DisclosureGroup.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/VideoOverlayTransformControls.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaCanvasView.h"
#include "media/views/VideoMediaInspector.h"
#include "media/views/VideoMediaPreviewOverlay.h"
#include "media/views/VideoMediaTimelineLane.h"
#include "support/EventLoop.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("media-inspector-") + name);
}

// Holds the project's path for the scene. Empty means the scene skips and the journey runs; set
// means the reverse.
const char* projectVariable = "MORVANE_MEDIA_INSPECTOR_PROJECT";

// Scrolls the sidebar to `widget`.
void bringIntoView(QWidget& widget) {
    // The nearest scroll area above the widget is the one moved, and the walk stops there. A
    // widget outside any scroll area stays where it is.
    for (QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(&widget, 40, 40);
            break;
        }
    // Lets the scroll and any pending layout take effect before a caller turns widget positions
    // into screen positions.
    test::runEventsFor(200);
}

// Scrolls the sidebar to `widget` and clicks the point `at` of it on the screen.
void clickOnScreen(QWidget& widget, QPointF at) {
    // Scrolling comes before mapToGlobal, because the screen point changes with the scroll
    // position and a point taken earlier would miss the widget.
    bringIntoView(widget);
    const QPoint point = widget.mapToGlobal(at.toPoint());
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    test::runEventsFor(300);
}

void clickOnScreen(QWidget& widget) {
    clickOnScreen(widget, QRectF(widget.rect()).center());
}

// Runs in a child process on the virtual screen: the overlay is selected on its lane, then made
// larger with "Размер", turned by a typed rotation, given an exit animation and taken out of and
// back into editing on the video, each from the media section; the preview's layer follows each
// change.
TEST(MediaInspectorScene, SizeRotationExitAndEditingFromTheSidebar) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaInspectorJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    test::runEventsFor(1000);

    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    // Reads the model anew on each call and returns a copy, so `original` below keeps the values
    // from before the edits. With no overlay in the selection, at(0) throws.
    const auto overlay = [&] {
        return model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    };
    const VideoMediaOverlay original = overlay();
    auto* lane = window.findChild<VideoMediaTimelineLane*>();
    ASSERT_TRUE(lane);
    // The bar has to exist before it is dereferenced for the click below.
    ASSERT_TRUE(waitUntil([&] { return lane->bar(original.id) && lane->isVisible(); }));
    {
        EffectTimelineInterval& bar = *lane->bar(original.id);
        const QPoint centre = bar.mapToGlobal(bar.barRect().center().toPoint());
        xdotool(
            {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    }
    ASSERT_TRUE(waitUntil([&] { return media.isEditingVideoMedia.get(); }));
    auto* inspector = window.findChild<VideoMediaInspector*>();
    ASSERT_TRUE(inspector);
    ASSERT_TRUE(waitUntil([&] { return inspector->isVisible() && inspector->editor(); }));
    auto* layer = window.findChild<VideoMediaPreviewOverlay*>();
    ASSERT_TRUE(layer);
    VideoMediaCanvasView& canvas = layer->canvas();
    // The wait for one canvas item also guards width(), which indexes the first item without a
    // check.
    ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && canvas.items().size() == 1; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("1-selected"));
    // Counted after the selection has settled, so that only the edits below add to it.
    const std::size_t steps = model->undoCount();
    // Measures the outline's edge between its first two corners as a distance, which holds at any
    // angle: corners (0, 0) and (300, 0) give 300, and so do (0, 0) and (240, 180).
    const auto width = [&] {
        const auto corners = canvas.items()[0].displayCorners();
        return std::hypot(corners[1].x() - corners[0].x(), corners[1].y() - corners[0].y());
    };
    const double widthBefore = width();

    // "Размер" dragged to the right: one step, a larger outline on the preview.
    {
        auto* size = inspector->findChild<FilledValueControl*>(QStringLiteral("media.size"));
        ASSERT_TRUE(size);
        FilledValueInputView& bar = size->input();
        bringIntoView(bar);
        // The press lands a fifth of the way along the bar, and six moves of 10 points carry it 60
        // points right. On a bar 200 points wide that is from 40 to 100.
        const QPoint from = bar.mapToGlobal(QPoint(int(bar.width() * 0.2), bar.height() / 2));
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 6; ++step) {
            xdotool(
                {"mousemove", QString::number(from.x() + step * 10), QString::number(from.y())});
            // Events run between the moves so that the control sees a gradual drag with the button
            // held, not one jump.
            test::runEventsFor(80);
        }
        xdotool({"mouseup", "1"});
        // The overlay may grow while the button is still down, so its width alone doesn't show
        // that the drag is over. The undo count is read once the adjusting flag has dropped too.
        ASSERT_TRUE(waitUntil(
            [&] { return !media.isAdjustingVideoMedia && overlay().width > original.width; }));
    }
    // The canvas is checked apart from the model: its outline has to grow as well, and its item
    // has to carry the same overlay.
    ASSERT_TRUE(waitUntil([&] { return canvas.items().size() == 1 && width() > widthBefore; }));
    EXPECT_EQ(canvas.items()[0].overlay, overlay());
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("2-larger"));
    const std::size_t afterSize = model->undoCount();
    // Six pointer moves make a single undo step, since they belong to one press and release.
    EXPECT_EQ(afterSize, steps + 1);

    // A typed rotation in the folded "Поворот и центр" section.
    auto* section =
        inspector->findChild<VideoOverlayTransformControls*>(QStringLiteral("media.transform"));
    ASSERT_TRUE(section);
    // The section has to be unfolded first, as the rotation field inside it is clicked next.
    clickOnScreen(section->disclosure().toggle());
    ASSERT_TRUE(waitUntil([&] { return section->disclosure().isExpanded(); }));
    {
        FilledValueInputView& input = section->rotation().input();
        clickOnScreen(input, input.numberArea().center());
        // Keys go to whatever holds the keyboard, so typing starts once the field reports that it
        // is taking text.
        ASSERT_TRUE(waitUntil([&] { return input.isTyping(); }));
        // Selects the number already there, so that 20 replaces it and isn't added to its digits.
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "20"});
        xdotool({"key", "Return"});
    }
    // The transform is optional and is tested before its angle is read. Comparing with 20 exactly
    // works because the typed whole number needs no rounding.
    ASSERT_TRUE(waitUntil([&] {
        return overlay().transform && overlay().transform->rotationDegrees == 20 &&
               !media.isAdjustingVideoMedia;
    }));
    EXPECT_EQ(model->undoCount(), afterSize + 1);
    ASSERT_TRUE(waitUntil(
        [&] { return canvas.items().size() == 1 && canvas.items()[0].overlay == overlay(); }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-turned"));

    // An exit animation picked from the pop-up with the keyboard.
    {
        auto* exit = inspector->findChild<QComboBox*>(QStringLiteral("media.exit"));
        ASSERT_TRUE(exit);
        clickOnScreen(*exit);
        // Gives the pop-up time to open, so that Down and Return reach its list. Down moves one
        // entry on from the current one, and Return picks it.
        test::runEventsFor(500);
        xdotool({"key", "Down"});
        xdotool({"key", "Return"});
    }
    ASSERT_TRUE(waitUntil([&] { return overlay().exitAnimation.has_value(); }));
    EXPECT_EQ(overlay().exitAnimation, VideoMediaEntrance::smooth);
    // Counted from the state after the resize: one step for the rotation and one for the exit
    // animation.
    EXPECT_EQ(model->undoCount(), afterSize + 2);
    ASSERT_TRUE(waitUntil(
        [&] { return canvas.items().size() == 1 && canvas.items()[0].overlay == overlay(); }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("4-exit"));

    // "Готово" leaves editing on the video; "Изменить на видео" comes back to it.
    auto* edit = inspector->findChild<QPushButton*>(QStringLiteral("media.edit"));
    ASSERT_TRUE(edit);
    // One button serves both ways and changes its text with the editing state, so the same pointer
    // is used for both clicks.
    EXPECT_EQ(edit->text(), QStringLiteral("Готово"));
    clickOnScreen(*edit);
    ASSERT_TRUE(waitUntil([&] { return !media.isEditingVideoMedia.get(); }));
    // The text is waited for separately from the flag, as the button may be relabelled a moment
    // after the model changes.
    ASSERT_TRUE(waitUntil([&] { return edit->text() == QStringLiteral("Изменить на видео"); }));
    test::runEventsFor(800);
    screenshot(QStringLiteral("5-done"));
    clickOnScreen(*edit);
    ASSERT_TRUE(waitUntil([&] { return media.isEditingVideoMedia.get(); }));
    ASSERT_TRUE(waitUntil([&] { return edit->text() == QStringLiteral("Готово"); }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("6-editing"));
}

TEST(MediaInspectorJourney, SizeRotationExitAndEditingChangeThePreview) {
    // In the child process the variable is set, so this test skips there and can't launch a
    // further child.
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    // The project carries exactly one overlay, which the scene relies on when it takes the first
    // overlay and expects one canvas item. The last argument names the scene by suite and test,
    // and has to change if either is renamed.
    test::runJourney(
        projectVariable,
        test::mediaProject(test::journeyVideo("media-inspector-journey.mp4"),
                           QStringLiteral("Картинка"), {test::stillPictureOverlay(0.3)}),
        QStringLiteral("MediaInspectorScene.SizeRotationExitAndEditingFromTheSidebar"));
}

} // namespace
} // namespace morvane

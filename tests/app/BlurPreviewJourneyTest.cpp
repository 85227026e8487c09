/*
 * Drives the editor window with on-screen clicks, drags and key presses to check that a blur
 * region can be selected, moved, resized and reached through its key, each drag costing one undo
 * step. The two tests share one environment variable: when it is empty the journey test hands a
 * project and the scene's name to runJourney, and when it holds a project path the scene runs
 * instead. The scene's steps build on each other, because the undos at the end are compared with
 * copies of the region taken before and between the drags.
 */
#include "WindowJourney.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRegionOutline.h"
#include "blur/views/VideoBlurOverlay.h"
#include "blur/views/VideoBlurTimelineLane.h"
#include "controls/EffectTimelineInterval.h"
#include "support/EventLoop.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_BLUR_PREVIEW_PROJECT";

// A blur over the middle of the picture for [0, 4) with a manual key at 2 s.
VideoBlurRegion journeyRegion() {
    VideoBlurRegion region;
    region.start = 0;
    region.end = 4;
    region.box = {0.25, 0.25, 0.4, 0.4};
    region.strength = 40;
    // The key repeats the region's own box, and its time of 2 s is what the scene later finds in
    // the mark's name as 00:00:02.000.
    region.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 2, region.box}};
    return region;
}

// Runs in a child process on the virtual screen: the region is selected by a click on its bar,
// its outline dragged and resized on the preview, and its key's diamond clicked; the window
// system's Ctrl+Z then takes back the two drags one at a time.
TEST(BlurPreviewScene, SelectDragResizeJumpAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurPreviewJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    test::runEventsFor(1000);

    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    // Each call returns a new copy, so original, moved and resized stay as they were while later
    // edits change the model. Index 0 needs the selection to hold a region, which the project
    // supplies.
    const auto region = [&] { return blur.selectionBlurRegions()[0]; };
    const VideoBlurRegion original = region();
    auto* lane = window.findChild<VideoBlurTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(original.id) && lane->isVisible(); }));
    EffectTimelineInterval& bar = *lane->bar(original.id);
    test::clickOnScreen(bar, bar.barRect().center());
    ASSERT_TRUE(waitUntil([&] { return blur.isEditingBlur.get(); }));
    EXPECT_EQ(blur.selectedBlurRegionID(), original.id);
    auto* overlay = window.findChild<VideoBlurOverlay*>();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->outline(original.id); }));
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("blur-preview-1-selected"));

    // The box shown at the playhead, where the drags key it.
    const double at = blur.blurLocalTime(original);
    // Undo steps are counted from here, so the move must give steps + 1 and the resize steps + 2,
    // whatever was recorded before.
    const std::size_t steps = model->undoCount();
    BlurRegionOutline& outline = *overlay->outline(original.id);
    const QRectF before = outline.frameRect();
    test::dragOnScreen(*overlay, before.center(), QPointF(60, 40));
    // Both conditions are needed: the adjusting flag is also false before the drag is handled, and
    // the region may change while the drag is still going on.
    ASSERT_TRUE(waitUntil([&] { return !blur.isAdjustingBlur && region() != original; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    const VideoBlurRegion moved = region();
    EXPECT_GT(moved.boxAt(at).x, original.boxAt(at).x);
    EXPECT_GT(moved.boxAt(at).y, original.boxAt(at).y);
    EXPECT_NEAR(moved.boxAt(at).width, original.boxAt(at).width, 1e-9);
    test::runEventsFor(800);
    test::screenshot(QStringLiteral("blur-preview-2-moved"));

    // The handle is read after the move, so the drag starts from where the outline is now. A
    // resize must keep the left edge and widen the box.
    test::dragOnScreen(*overlay, outline.handleRect().center(), QPointF(50, 30));
    ASSERT_TRUE(waitUntil([&] { return !blur.isAdjustingBlur && region() != moved; }));
    EXPECT_EQ(model->undoCount(), steps + 2);
    const VideoBlurRegion resized = region();
    EXPECT_NEAR(resized.boxAt(at).x, moved.boxAt(at).x, 1e-9);
    EXPECT_GT(resized.boxAt(at).width, moved.boxAt(at).width);
    test::runEventsFor(800);
    test::screenshot(QStringLiteral("blur-preview-3-resized"));

    // The diamond of the key at 2 s, clicked with the playhead elsewhere.
    model->playback().seek(0.5);
    // The playhead has to be seen at 0.5 s first, otherwise reaching 2 s below would not prove
    // that the click moved it.
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - 0.5) < 1e-6; }));
    QToolButton* mark = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QToolButton* each : lane->marks())
            if (each->accessibleName() == QStringLiteral("Ручной ключ: 00:00:02.000"))
                mark = each;
        return mark && mark->isVisible();
    }));
    test::clickOnScreen(*mark, QPointF(7, 12));
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - 2.0) < 1e-6; }));
    EXPECT_EQ(model->undoCount(), steps + 2) << "a jump to a key is not an edit";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("blur-preview-4-key"));

    // Undo runs backwards: the first press must restore the moved box, the second the original.
    // Waiting between them shows that each drag is its own step.
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return region() == moved; }));
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return region() == original; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("blur-preview-5-undone"));
}

TEST(BlurPreviewJourney, ARegionIsSelectedDraggedResizedAndItsKeyReachedThenUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable,
        test::blurProject(test::journeyVideo("blur-preview-journey.mp4"), journeyRegion()),
        QStringLiteral("BlurPreviewScene.SelectDragResizeJumpAndUndo"));
}

} // namespace
} // namespace morvane

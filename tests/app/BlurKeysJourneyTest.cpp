#include "WindowJourney.h"

#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "support/EventLoop.h"
#include "timeline/views/TimelineInputView.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_BLUR_KEYS_PROJECT";

// A strong blur over the middle of the picture for [0, 4).
VideoBlurRegion journeyRegion() {
    VideoBlurRegion region;
    region.start = 0;
    region.end = 4;
    region.box = {0.25, 0.25, 0.5, 0.5};
    region.strength = 60;
    region.name = QStringLiteral("Лицо");
    return region;
}

// Runs in a child process on the virtual screen: the program's window with its key monitor
// opens the project, the blur region is selected as its lane selects it, and the keys come
// from the window system: Escape ends editing the box on the preview, Delete on the timeline
// removes the region, Ctrl+Z brings it back.
TEST(BlurKeysScene, EscapeDeleteAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurKeysJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };

    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    const auto regions = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    };
    ASSERT_EQ(regions().size(), 1u);
    const VideoBlurRegion region = regions()[0];
    // Selected as a bar of the blur lane selects it, the timeline taking the keyboard.
    blur.selectBlurRegion(region.id);
    TimelineInputView::focusTimelineSelection(&window);
    test::runEventsFor(1500);
    ASSERT_TRUE(blur.isEditingBlur);
    ASSERT_EQ(model->activeInspectorKey, InspectorSection::blur);
    test::screenshot(QStringLiteral("blur-keys-1-selected"));

    test::xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !blur.isEditingBlur; }));
    EXPECT_EQ(blur.selectedBlurRegionID(), region.id) << "Escape leaves the selection";
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("blur-keys-2-escape"));

    // The timeline has the keyboard, as after the user's click on the region's bar.
    TimelineInputView::focusTimelineSelection(&window);
    test::runEventsFor(300);
    const std::size_t steps = model->undoCount();
    test::xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return regions().empty(); }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(model->segments.get()[0].blurRegions.empty()) << "the fragment is synced";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("blur-keys-3-deleted"));

    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return regions().size() == 1; }));
    EXPECT_EQ(regions()[0], region);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("blur-keys-4-undone"));
}

TEST(BlurKeysJourney, EscapeEndsBoxEditingAndDeleteRemovesTheRegionUntilUndo) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable,
        test::blurProject(test::journeyVideo("blur-keys-journey.mp4"), journeyRegion()),
        QStringLiteral("BlurKeysScene.EscapeDeleteAndUndo"));
}

} // namespace
} // namespace morvane

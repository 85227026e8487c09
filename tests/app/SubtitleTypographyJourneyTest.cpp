#include "WindowJourney.h"

#include "playback/editing/PlaybackEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "subtitles/views/SubtitleTypographyInspector.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("subtitle-typography-") + name);
}

const char* projectVariable = "MORVANE_SUBTITLE_TYPOGRAPHY_PROJECT";

EditorProject typographyProject(const QString& source) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Субтитры");
    fragment.end = 6;
    project.segments = {fragment};
    return project;
}

// Runs in a child process on the virtual screen: a line of four words is opened for typography
// (the panel in the inspector, the block frames over the paused preview); its third block is
// dragged 80 points to the right and its corner pulled out, each one undo step, and the window
// system's Ctrl+Z takes both back.
TEST(SubtitleTypographyScene, BlocksAreDraggedResizedAndUndone) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SubtitleTypographyJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1400, 900)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };

    SubtitleEditing& subtitles = model->componentRegistry().get<SubtitleEditing>();
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 5;
    cue.text = QStringLiteral("Раз два три четыре");
    SubtitleTrack track;
    track.start = 0;
    track.end = 6;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    subtitles.setSubtitleTrack(track);
    ASSERT_TRUE(waitUntil(settled));
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    subtitles.editSubtitleTypography(cue.id);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(subtitles.editedSubtitleCue());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<SubtitleTypographyInspector*>(); }));
    // Opening selects the first block and moves the playhead into it; back to where all four
    // show.
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    auto* overlay = window.findChild<SubtitlePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    VideoTextCanvasInputView& input = overlay->blockInput();
    ASSERT_TRUE(waitUntil([&] { return input.isVisible() && input.items().size() == 4; }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-open"));

    const auto block = [&] { return subtitles.editedSubtitleCue()->typography->blocks[2]; };
    const SubtitleBlock original = block();
    const std::size_t steps = model->undoCount();
    const VideoTextCanvasItem third = input.items()[2];
    test::dragOnScreen(input, third.displayFrame().center(), QPointF(80, 0));
    ASSERT_TRUE(waitUntil([&] { return block().centerX.has_value(); }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(subtitles.subtitleTypographyBlockID.get(), original.id);
    const SubtitleBlock moved = block();
    EXPECT_NEAR((*moved.centerX - third.overlay.centerX) * third.canvas.width(), 80, 3);
    test::runEventsFor(800);
    screenshot(QStringLiteral("2-moved"));

    // The bottom-right corner pulled out: a larger block.
    const QRectF frame = input.items()[2].displayFrame();
    test::dragOnScreen(input, frame.bottomRight(), QPointF(40, 20));
    ASSERT_TRUE(waitUntil([&] { return block() != moved; }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 2);
    EXPECT_GT(block().fontSize.value_or(0), third.overlay.style.fontSize);
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-resized"));

    for (const SubtitleBlock& state : {moved, original}) {
        ASSERT_TRUE(waitUntil(settled));
        xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil([&] { return block() == state; }));
    }
    test::runEventsFor(1000);
    screenshot(QStringLiteral("4-undone"));
}

TEST(SubtitleTypographyJourney, BlocksAreDraggedResizedAndUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     typographyProject(test::journeyVideo("subtitle-typography-journey.mp4")),
                     QStringLiteral("SubtitleTypographyScene.BlocksAreDraggedResizedAndUndone"));
}

} // namespace
} // namespace morvane

/*
 * Deletes one camera piece from the timeline with the Delete key and checks that no copy of it
 * stays behind until undo. A piece is held twice, in the live list and in its fragment, so the
 * scene counts both places through one helper: 2 before, 0 after the deletion, 2 again after the
 * undo. The media lane is checked after the model, since its bars follow the model's pieces. The
 * journey builds the project and names the scene to run; the environment variable decides which of
 * the two skips.
 */
#include "WindowJourney.h"

#include "controls/EffectTimelineInterval.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaTimelineLane.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-piece-delete-") + name);
}

const char* projectVariable = "MORVANE_WEBCAM_PIECE_DELETE_PROJECT";

// How many times the piece `id` is held, live and in the fragments.
int copies(const EditorViewModel& model, const QUuid& id) {
    // Adds up both places, with a true comparison counting as 1. A result of 1 would mean that the
    // live list and the fragments disagree.
    int found = 0;
    for (const VideoMediaOverlay& overlay :
         model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()))
        found += overlay.id == id;
    for (const ClipSegment& fragment : model.segments.get())
        for (const VideoMediaOverlay& overlay : fragment.videoMedia)
            found += overlay.id == id;
    return found;
}

// Runs in a child process on the virtual screen: the second camera piece is clicked on the
// media lane and Delete, pressed through the window system, removes it from the timeline and
// from its fragment; Ctrl+Z brings it back everywhere.
TEST(WebcamPieceDeleteScene, DeleteRemovesAPieceEverywhereUntilUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamPieceDeleteJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    model->openVideo(path);
    ASSERT_TRUE(waitUntil(settled));
    // The project is opened without choosing a fragment, and this makes sure none was chosen on
    // the way before the live list is read.
    ASSERT_FALSE(model->selectedSegmentID->has_value());
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();

    // Kept as a copy of the whole list, so that the state after the undo can be compared with it.
    const std::vector<VideoMediaOverlay> live =
        model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    ASSERT_EQ(live.size(), 2u);
    const VideoMediaOverlay piece = live[1];
    ASSERT_EQ(copies(*model, piece.id), 2) << "live and in the second fragment";

    auto* lane = window.findChild<VideoMediaTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->isVisible() && lane->bar(piece.id); }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-before"));
    {
        // The reference stays inside this block because the lane drops the bar when the piece is
        // deleted.
        EffectTimelineInterval& bar = *lane->bar(piece.id);
        test::clickAt(bar.mapToGlobal(bar.barRect().center().toPoint()));
    }
    ASSERT_TRUE(waitUntil([&] { return media.selectedVideoMediaID() == piece.id; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("2-selected"));

    const std::size_t steps = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Delete"});
    // Zero means that the piece has left the live list and its fragment, not just one of them.
    ASSERT_TRUE(waitUntil([&] { return copies(*model, piece.id) == 0; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(copies(*model, live[0].id), 2) << "the other piece stays";
    EXPECT_FALSE(media.selectedVideoMediaID());
    ASSERT_TRUE(waitUntil(settled));
    // The bar goes after the model has changed, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !lane->bar(piece.id); }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("3-deleted"));

    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return copies(*model, piece.id) == 2; }));
    // Compares complete pieces in their order, so one that came back changed or in another place
    // would fail.
    EXPECT_EQ(model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(), live);
    ASSERT_TRUE(waitUntil(settled));
    // The bar is looked up again by id, as the earlier one was dropped.
    ASSERT_TRUE(waitUntil([&] { return lane->bar(piece.id) != nullptr; }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("4-undone"));
}

TEST(WebcamPieceDeleteJourney, DeleteRemovesAPieceEverywhereUntilUndo) {
    // In the child process the variable is set, and this skip keeps it from starting a further
    // journey.
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable, test::webcamProject(test::journeyVideo("webcam-pieces.mp4")),
        QStringLiteral("WebcamPieceDeleteScene.DeleteRemovesAPieceEverywhereUntilUndo"));
}

} // namespace
} // namespace morvane

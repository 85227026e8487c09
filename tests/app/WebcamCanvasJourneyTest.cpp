#include "WindowJourney.h"

#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaCanvasView.h"
#include "media/views/VideoMediaPreviewOverlay.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-canvas-") + name);
}

const char* projectVariable = "MORVANE_WEBCAM_CANVAS_PROJECT";

// The centre x of every webcam piece, live and in each fragment.
std::vector<double> pieceCentres(const EditorViewModel& model) {
    std::vector<double> centres;
    for (const VideoMediaOverlay& overlay :
         model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()))
        if (overlay.webcamGroupID)
            centres.push_back(overlay.centerX);
    for (const ClipSegment& fragment : model.segments.get())
        for (const VideoMediaOverlay& overlay : fragment.videoMedia)
            if (overlay.webcamGroupID)
                centres.push_back(overlay.centerX);
    return centres;
}

// Runs in a child process on the virtual screen: the first fragment's camera is dragged 100
// points to the right on the preview; the piece of the other fragment moves with it, and one
// Ctrl+Z of the window system takes both back.
TEST(WebcamCanvasScene, DraggingOneCameraMovesEveryPieceAndUndoesInOneStep) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamCanvasJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();

    const std::vector<double> before = pieceCentres(*model);
    // The live piece, the first fragment's and the second fragment's.
    ASSERT_EQ(before.size(), 3u);
    const VideoMediaOverlay piece =
        model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    // The playhead in the middle of the piece, well inside its time.
    model->transport().scrub(1.5);
    ASSERT_TRUE(waitUntil(settled));
    media.selectVideoMedia(piece.id);
    ASSERT_TRUE(waitUntil([&] { return media.isEditingVideoMedia.get(); }));
    // The preview makes its layers again whenever its surface changes (the camera's prepared sound
    // brings a new one), so the layer is looked up each time and never kept across a wait.
    const auto canvas = [&]() -> VideoMediaCanvasView* {
        auto* layer = window.findChild<VideoMediaPreviewOverlay*>();
        return layer && layer->isVisible() && layer->canvas().items().size() == 1 ? &layer->canvas()
                                                                                  : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return canvas() != nullptr; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    ASSERT_TRUE(waitUntil([&] { return canvas() != nullptr; }));
    screenshot(QStringLiteral("1-selected"));
    const std::size_t steps = model->undoCount();

    const std::array<QPointF, 4> corners = canvas()->items()[0].displayCorners();
    // Halfway from the middle, where the turning centre's handle sits, to the top left corner.
    const QPointF grip = ((corners[0] + corners[2]) / 2 + corners[0]) / 2;
    const double shownWidth = corners[1].x() - corners[0].x();
    // A click on the camera first, as a user takes hold of it.
    test::clickAt(canvas()->mapToGlobal(grip.toPoint()));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(500);
    ASSERT_TRUE(waitUntil([&] { return canvas() != nullptr; }));
    test::dragOnScreen(*canvas(), grip, QPointF(100, 0));
    test::runEventsFor(500);
    screenshot(QStringLiteral("1b-dragged"));
    ASSERT_TRUE(
        waitUntil([&] { return !media.isAdjustingVideoMedia && pieceCentres(*model) != before; }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 1);
    const std::vector<double> after = pieceCentres(*model);
    ASSERT_EQ(after.size(), 3u);
    // 100 points of the shown picture, whose width is the piece's width of the frame.
    const double moved = 100 * piece.width / shownWidth;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i] - before[i], moved, 0.01) << i;
        EXPECT_DOUBLE_EQ(after[i], after[0]) << i;
    }
    EXPECT_EQ(model->webcamTrack.get()->insetGeometry->x, after[0]);
    test::runEventsFor(1000);
    screenshot(QStringLiteral("2-moved"));

    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return pieceCentres(*model) == before; }));
    EXPECT_FALSE(model->webcamTrack.get()->insetGeometry);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("3-undone"));
}

TEST(WebcamCanvasJourney, DraggingOneCameraMovesEveryPieceAndUndoesInOneStep) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable, test::webcamProject(test::journeyVideo("webcam-canvas.mp4")),
        QStringLiteral("WebcamCanvasScene.DraggingOneCameraMovesEveryPieceAndUndoesInOneStep"));
}

} // namespace
} // namespace morvane

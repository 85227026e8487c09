#include "WindowJourney.h"

#include "controls/EffectTimelineInterval.h"
#include "core/VideoObjectCanvasGeometry.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaCanvasView.h"
#include "media/views/VideoMediaPreviewOverlay.h"
#include "media/views/VideoMediaTimelineLane.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("media-canvas-") + name);
}

const char* projectVariable = "MORVANE_MEDIA_CANVAS_PROJECT";

// Runs in a child process on the virtual screen: the overlay is selected by a click on its lane
// bar, resized by its corner and turned by its round handle on the preview, and trimmed on the
// lane; the window system's Ctrl+Z then takes the three gestures back one at a time.
TEST(MediaCanvasScene, SelectResizeRotateTrimAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaCanvasJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    test::runEventsFor(1000);

    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    const auto overlay = [&] {
        return model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    };
    const VideoMediaOverlay original = overlay();
    auto* lane = window.findChild<VideoMediaTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(original.id) && lane->isVisible(); }));
    screenshot(QStringLiteral("1-before"));
    {
        EffectTimelineInterval& bar = *lane->bar(original.id);
        const QPoint centre = bar.mapToGlobal(bar.barRect().center().toPoint());
        xdotool(
            {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    }
    ASSERT_TRUE(waitUntil([&] { return media.isEditingVideoMedia.get(); }));
    EXPECT_EQ(media.selectedVideoMediaID(), original.id);
    auto* layer = window.findChild<VideoMediaPreviewOverlay*>();
    ASSERT_TRUE(layer);
    VideoMediaCanvasView& canvas = layer->canvas();
    ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && canvas.items().size() == 1; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("2-selected"));
    const std::size_t steps = model->undoCount();

    // The bottom-right corner 40 points further out: larger, the top-left corner in place.
    const std::array<QPointF, 4> corners = canvas.items()[0].displayCorners();
    test::dragOnScreen(canvas, corners[2], QPointF(40, 30));
    ASSERT_TRUE(waitUntil([&] { return !media.isAdjustingVideoMedia && overlay() != original; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    const VideoMediaOverlay resized = overlay();
    EXPECT_GT(resized.width, original.width);
    ASSERT_TRUE(waitUntil([&] { return canvas.items().size() == 1; }));
    EXPECT_NEAR(canvas.items()[0].displayCorners()[0].x(), corners[0].x(), 1.0);
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-resized"));

    // The round handle dragged down and round: a clockwise turn.
    ASSERT_TRUE(waitUntil([&] { return canvas.items()[0].overlay == resized; }));
    const QPointF handle =
        VideoObjectCanvasGeometry::rotationHandle(canvas.items()[0].displayCorners());
    test::dragOnScreen(canvas, handle, QPointF(0, 80));
    ASSERT_TRUE(waitUntil([&] { return !media.isAdjustingVideoMedia && overlay() != resized; }));
    EXPECT_EQ(model->undoCount(), steps + 2);
    const VideoMediaOverlay turned = overlay();
    ASSERT_TRUE(turned.transform);
    EXPECT_GT(turned.transform->rotationDegrees, 10);
    test::runEventsFor(800);
    screenshot(QStringLiteral("4-turned"));

    // The bar's end grip dragged left: a shorter overlay.
    ASSERT_TRUE(waitUntil([&] { return lane->bar(original.id) != nullptr; }));
    EffectTimelineInterval& bar = *lane->bar(original.id);
    test::dragOnScreen(bar, bar.gripRect(1).center(), QPointF(-60, 0));
    ASSERT_TRUE(waitUntil([&] { return !media.isAdjustingVideoMedia && overlay() != turned; }));
    EXPECT_EQ(model->undoCount(), steps + 3);
    EXPECT_LT(overlay().end, original.end);
    EXPECT_DOUBLE_EQ(overlay().start, original.start);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("5-trimmed"));

    // Each undo once the editor is idle again (an undo is refused while a job runs).
    for (const VideoMediaOverlay& before : {turned, resized, original}) {
        ASSERT_TRUE(waitUntil(settled));
        test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil([&] { return overlay() == before; }));
    }
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("6-undone"));
}

TEST(MediaCanvasJourney, AnOverlayIsResizedTurnedAndTrimmedThenUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     test::mediaProject(test::journeyVideo("media-canvas-journey.mp4"),
                                        QStringLiteral("Картинка"),
                                        {test::stillPictureOverlay(0.3, 0.4)}),
                     QStringLiteral("MediaCanvasScene.SelectResizeRotateTrimAndUndo"));
}

} // namespace
} // namespace morvane

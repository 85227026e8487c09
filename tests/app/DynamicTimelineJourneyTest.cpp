#include "WindowJourney.h"

#include "controls/EffectTimelineInterval.h"
#include "dynamic/DynamicOverlayFixture.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/render/VideoDynamicRenderer.h"
#include "dynamic/views/VideoDynamicHitRegion.h"
#include "dynamic/views/VideoDynamicPreviewOverlay.h"
#include "dynamic/views/VideoDynamicTimelineLane.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VideoBlurGeometry.h"
#include "support/ImageComparison.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_DYNAMIC_TIMELINE_PROJECT";

// A stopwatch over [0, 3) on an opaque plate, so that its block looks the same on any picture.
VideoDynamicOverlay journeyStopwatch() {
    VideoDynamicOverlay stopwatch = test::platedStopwatch(0, 3);
    stopwatch.centerX = 0.4;
    stopwatch.centerY = 0.4;
    stopwatch.style.backgroundOpacity = 1;
    return stopwatch;
}

EditorProject dynamicProject(const QString& source) {
    EffectRecords records;
    records.videoDynamics = {journeyStopwatch()};
    return test::journeyProject(source, QStringLiteral("Секундомер"), records);
}

// Runs in a child process on the virtual screen: the stopwatch is selected by a click on its
// bar, its block dragged on the preview and the drag taken back with Ctrl+Z; then its bar is
// moved 2 s later on the lane, and the paused preview shows the same block 2 s later.
TEST(DynamicTimelineScene, SelectDragUndoAndMove) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by DynamicTimelineJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    test::runEventsFor(1000);

    VideoDynamicEditing& dynamics = model->componentRegistry().get<VideoDynamicEditing>();
    const auto stopwatch = [&] { return dynamics.selectionVideoDynamics()[0]; };
    const VideoDynamicOverlay original = stopwatch();
    auto* lane = window.findChild<VideoDynamicTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(original.id) && lane->isVisible(); }));
    // Halfway through a second, so that a frame more or less shows the same value.
    model->playback().seek(1.5);
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - 1.5) < 1e-6; }));
    EffectTimelineInterval& bar = *lane->bar(original.id);
    test::clickOnScreen(bar, bar.barRect().center());
    ASSERT_TRUE(waitUntil([&] { return dynamics.isEditingVideoDynamic.get(); }));
    EXPECT_EQ(dynamics.selectedVideoDynamicID(), original.id);
    auto* layer = window.findChild<VideoDynamicPreviewOverlay*>();
    ASSERT_TRUE(layer);
    ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && layer->hitRegion(original.id); }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("dynamic-timeline-1-selected"));

    // The block 100 points right and 50 down on the preview: one undo step.
    const std::size_t steps = model->undoCount();
    const QRectF canvas = VideoBlurGeometry::canvas(layer->size(), QSizeF(640, 360), std::nullopt,
                                                    model->currentTime);
    const QRectF block = layer->hitRegion(original.id)->geometry();
    test::dragOnScreen(*layer, block.center(), QPoint(100, 50));
    ASSERT_TRUE(
        waitUntil([&] { return !dynamics.isAdjustingVideoDynamic && stopwatch() != original; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_NEAR(stopwatch().centerX, original.centerX + 100 / canvas.width(), 1e-9);
    EXPECT_NEAR(stopwatch().centerY, original.centerY + 50 / canvas.height(), 1e-9);
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("dynamic-timeline-2-dragged"));
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return stopwatch() == original; }));
    ASSERT_TRUE(waitUntil(settled));

    // The bar's body 2 s later on the lane: the clock goes along.
    const double perSecond = bar.parameters().width / bar.effectiveDuration();
    const int by = int(std::lround(2 * perSecond));
    test::dragOnScreen(bar, bar.barRect().center(), QPoint(by, 0));
    ASSERT_TRUE(waitUntil(
        [&] { return !dynamics.isAdjustingVideoDynamic && stopwatch().start != original.start; }));
    const VideoDynamicOverlay moved = stopwatch();
    const double shift = moved.start - original.start;
    EXPECT_NEAR(shift, 2, 1.5 / perSecond);
    EXPECT_NEAR(moved.duration(), original.duration(), 1e-9);
    EXPECT_EQ(model->undoCount(), steps + 1) << "the undone drag is gone, the move is one step";
    EXPECT_EQ(moved.paddedText(1.5 + shift), original.paddedText(1.5));

    model->playback().seek(1.5 + shift);
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - (1.5 + shift)) < 1e-6; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("dynamic-timeline-3-moved"));
    QImage still;
    ASSERT_TRUE(waitUntil([&] { return !(still = test::shownStill(window)).isNull(); }));
    // The block the paused preview shows now, against the block the renderer drew for the
    // overlay before the move at 1.5 s, both inside the plate's rounded corners (where the
    // picture beneath shows).
    const QSize size = still.size();
    const QRect where =
        VideoDynamicRenderer::frame(moved, size.width(), size.height(), 1.5 + shift);
    const QRect inside = QRect(QPoint(), where.size()).adjusted(8, 8, -8, -8);
    const QImage after = still.copy(inside.translated(where.topLeft()));
    const QImage before = VideoDynamicRenderer::bitmap(original, size.width(), size.height(), 1.5)
                              .copy(inside)
                              .convertToFormat(after.format());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_GE(test::lumaPsnr(after, before), 30) << "the same value on the same plate";
    EXPECT_NE(moved.paddedText(1.5 + shift), original.paddedText(1.5 + shift));
}

TEST(DynamicTimelineJourney, AStopwatchIsSelectedDraggedUndoneAndMovedOnItsLane) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     dynamicProject(test::journeyVideo("dynamic-timeline-journey.mp4")),
                     QStringLiteral("DynamicTimelineScene.SelectDragUndoAndMove"));
}

} // namespace
} // namespace morvane

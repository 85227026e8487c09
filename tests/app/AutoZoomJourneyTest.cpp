/*
 * Drives the zoom editor with real mouse and key input, split over two tests that share one
 * environment variable. The journey test builds a one-fragment project and names the scene to run;
 * the scene takes the project path from the variable and skips when it is empty, while the journey
 * skips when it is set. Inside the scene one window and one zoom carry through every step, so
 * placing, playing, tilting and trimming depend on the state the step before left behind.
 */
#include "WindowJourney.h"

#include "app/ContentView.h"
#include "controls/EffectTimelineInterval.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/VideoAutoZoomInspector.h"
#include "zoom/views/VideoAutoZoomOverlay.h"
#include "zoom/views/VideoAutoZoomTimelineLane.h"
#include "zoom/views/VideoCanvasPointInput.h"
#include "zoom/views/VideoTiltPad.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_AUTO_ZOOM_PROJECT";

// The mean difference of the grey levels of two pictures of one size, 0…255.
double difference(const QImage& a, const QImage& b) {
    // One byte per pixel in this format, so a scan line can be indexed directly by x.
    const QImage first = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage second = b.convertToFormat(QImage::Format_Grayscale8);
    // Pictures that can't be compared count as equal: the 0 fails the caller's "greater than 8"
    // check instead of passing it by accident.
    if (first.size() != second.size() || first.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            sum += std::abs(int(first.constScanLine(y)[x]) - int(second.constScanLine(y)[x]));
    return sum / (double(first.width()) * first.height());
}

// Runs in a child process on the virtual screen: a zoom is added with the inspector's button and
// a click on the picture, played, tilted with the pad's arrow keys and trimmed on its lane.
TEST(AutoZoomScene, AddPlaceTiltAndTrim) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by AutoZoomJourney on a virtual screen";
    test::JourneyWindow journey;
    // A fatal assertion in a helper returns only from that helper; the wrapper makes it end the
    // scene too.
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    VideoAutoZoomEditing& zooms = model->componentRegistry().get<VideoAutoZoomEditing>();
    model->showInspectorSection(InspectorSection::autoZoom);
    test::runEventsFor(1000);

    auto* inspector = window.findChild<VideoAutoZoomInspector*>();
    ASSERT_TRUE(inspector);
    auto* add = inspector->findChild<QPushButton*>(QStringLiteral("autozoom.add"));
    ASSERT_TRUE(add);
    ASSERT_TRUE(waitUntil([&] { return add->isVisible() && add->isEnabled(); }));
    test::screenshot(QStringLiteral("auto-zoom-1-section"));
    test::clickOnScreen(*add, QRectF(add->rect()).center());
    ASSERT_TRUE(waitUntil([&] { return zooms.isPlacingAutoZoom.get(); }));
    auto* overlay = window.findChild<VideoAutoZoomOverlay*>();
    ASSERT_TRUE(overlay);
    // The canvas is optional and is dereferenced below, so the wait covers its value as well as
    // the overlay's visibility.
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->canvas(); }));
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("auto-zoom-2-placing"));

    // A known pixel of the picture: 30 % across and 40 % down, to the whole pixel.
    const QRectF canvas = *overlay->canvas();
    // A click lands on a whole pixel, so the expected centre is worked out from the rounded point,
    // not from 0.3 and 0.4. With a canvas starting at 10.5 and 601 wide, 190.8 becomes 191, and
    // the expected share is 180.5 / 601 = 0.3003.
    const QPoint pixel(int(std::round(canvas.left() + canvas.width() * 0.3)),
                       int(std::round(canvas.top() + canvas.height() * 0.4)));
    test::clickOnScreen(*overlay, pixel);
    ASSERT_TRUE(waitUntil([&] { return zooms.selectionAutoZooms().size() == 1; }));
    // A copy from the moment of placing: its id stays useful, but later changes to tilt, end or
    // the enabled flag don't reach it, so the steps below read the list again.
    const VideoAutoZoom placed = zooms.selectionAutoZooms()[0];
    EXPECT_NEAR(placed.centerX, (pixel.x() - canvas.left()) / canvas.width(), 0.005);
    EXPECT_NEAR(placed.centerY, (pixel.y() - canvas.top()) / canvas.height(), 0.005);
    EXPECT_FALSE(zooms.isPlacingAutoZoom.get());
    ASSERT_TRUE(waitUntil(settled));

    // Played into the zoom, the preview shows the enlarged picture: switching the zoom off at
    // that moment changes it.
    model->playback().togglePlaybackFromCursor();
    test::runEventsFor(1200);
    model->playback().togglePlaybackFromCursor();
    // Playback has to stand still before the time is read and the picture grabbed, or the two
    // grabs would differ by movement in the video as well as by the zoom.
    ASSERT_TRUE(waitUntil([&] { return !model->playback().isPlaying.get(); }));
    EXPECT_GT(placed.weight(model->currentTime), 0.5) << model->currentTime;
    test::runEventsFor(800);
    QWidget* picture = window.findChild<PreviewArea*>()->playerView();
    ASSERT_TRUE(picture);
    const QImage zoomed = picture->grab().toImage();
    test::screenshot(QStringLiteral("auto-zoom-3-played"));
    zooms.setAutoZoomEnabled(placed.id, false);
    test::runEventsFor(1200);
    const QImage plain = picture->grab().toImage();
    EXPECT_GT(difference(zoomed, plain), 8);
    // Brings the zoom back by undo, so the tilt and trim steps work on an enabled one.
    model->undo();
    ASSERT_TRUE(waitUntil([&] { return zooms.selectionAutoZooms()[0].enabled; }));
    zooms.selectAutoZoom(placed.id);
    test::runEventsFor(500);

    // The tilt: the switch, then the pad's Right arrow three times, each its own undo step.
    auto* tiltSwitch = inspector->findChild<QCheckBox*>(QStringLiteral("autozoom.tilt"));
    ASSERT_TRUE(tiltSwitch);
    ASSERT_TRUE(waitUntil([&] { return tiltSwitch->isVisible(); }));
    // Clicks near the left edge, where the box is drawn; the middle of a wide check box can lie
    // past its label and miss.
    test::clickOnScreen(*tiltSwitch, QPointF(8, tiltSwitch->height() / 2.0));
    ASSERT_TRUE(waitUntil([&] { return zooms.selectionAutoZooms()[0].tilt.has_value(); }));
    auto* pad = inspector->findChild<VideoTiltPad*>();
    ASSERT_TRUE(pad);
    ASSERT_TRUE(waitUntil([&] { return pad->isVisible(); }));
    const double horizontal = zooms.selectionAutoZooms()[0].tilt->resolvedHorizontalDegrees();
    const std::size_t beforeKeys = model->undoCount();
    // xdotool sends keys to whatever holds the focus, so the pad must have it before the first
    // press.
    pad->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return pad->hasFocus(); }));
    for (int press = 0; press < 3; ++press) {
        test::xdotool({"key", "--clearmodifiers", "Right"});
        test::runEventsFor(200);
    }
    // Each press is worth exactly one degree: from 10 the pad must reach 13, and a lost or doubled
    // press lets the wait run out.
    ASSERT_TRUE(waitUntil([&] {
        return zooms.selectionAutoZooms()[0].tilt->resolvedHorizontalDegrees() == horizontal + 3;
    }));
    EXPECT_EQ(model->undoCount(), beforeKeys + 3);
    EXPECT_EQ(pad->horizontal(), horizontal + 3);
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("auto-zoom-4-tilted"));

    // The bar's right edge dragged on the lane: one undo step.
    auto* lane = window.findChild<VideoAutoZoomTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(placed.id) && lane->isVisible(); }));
    EffectTimelineInterval& bar = *lane->bar(placed.id);
    const double endBefore = zooms.selectionAutoZooms()[0].end;
    const std::size_t beforeDrag = model->undoCount();
    test::dragOnScreen(bar, bar.gripRect(1).center(), QPointF(-40, 0));
    // A smaller end alone isn't enough: the drag must also be over before the undo steps are
    // counted.
    ASSERT_TRUE(waitUntil([&] {
        return !zooms.isAdjustingAutoZoom && zooms.selectionAutoZooms()[0].end < endBefore;
    }));
    EXPECT_EQ(model->undoCount(), beforeDrag + 1);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    test::screenshot(QStringLiteral("auto-zoom-5-trimmed"));
}

TEST(AutoZoomJourney, AZoomIsAddedByAClickOnThePictureTiltedByKeysAndTrimmedOnItsLane) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    EditorProject project;
    project.sourcePath = test::journeyVideo("auto-zoom-journey.mp4");
    // The project's out point and the fragment's end are both 6, so the fragment reaches the end
    // of the project's range.
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Приближение");
    fragment.end = 6;
    project.segments = {fragment};
    test::runJourney(projectVariable, project, QStringLiteral("AutoZoomScene.AddPlaceTiltAndTrim"));
}

} // namespace
} // namespace morvane

#include "WindowJourney.h"

#include "blur/editing/MovingSquareClip.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::MovingSquareClip;
using test::waitUntil;

const char* projectVariable = "MORVANE_BLUR_TRACKING_PROJECT";

// A project over the whole clip whose fragment (and live selection) holds a strong blur over the
// square as it is at 1 s, for [1, 9).
EditorProject squareProject(const QString& source) {
    VideoBlurRegion region;
    region.start = 1;
    region.end = 9;
    region.box = SubjectBox::fromRect(MovingSquareClip::squareAt(1));
    region.strength = 60;
    region.name = QStringLiteral("Квадрат");
    return test::blurProject(source, region, 10);
}

// Runs in a child process on the virtual screen: the program's window opens the project, the
// region is selected as its lane selects it, and its commands run as the inspector's buttons
// run them: the box is tracked from the playhead and follows the square (screenshots at 3 s and
// 7 s), Ctrl+Z from the window system takes the whole track back; the region as a text region
// gets its masks and loses them again with Ctrl+Z; a tracking cancelled at once leaves it as it
// was.
TEST(BlurTrackingScene, TheBoxFollowsTheSquareAndEachJobIsOneUndoStep) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurTrackingJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    const auto screenshot = [](const QString& shot) {
        test::screenshot(QStringLiteral("blur-tracking-") + shot);
    };
    const auto xdotool = &test::xdotool;

    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    const auto stored = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    };
    const VideoBlurRegion region = stored();
    blur.selectBlurRegion(region.id);
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_NEAR(model->currentTime, 1, 1e-6) << "the playhead shows the region's start";

    // Tracking.
    ASSERT_TRUE(model->commands().isEnabled(VideoBlurEditing::trackCommand));
    const std::size_t steps = model->undoCount();
    model->commands().run(VideoBlurEditing::trackCommand);
    ASSERT_TRUE(blur.isTrackingBlur);
    EXPECT_FALSE(model->commands().isEnabled(VideoBlurEditing::trackCommand));
    test::runEventsFor(300);
    screenshot(QStringLiteral("1-tracking"));
    ASSERT_TRUE(waitUntil([&] { return !blur.isTrackingBlur; }, 300000));
    ASSERT_FALSE(model->alert->has_value()) << model->alert->value().message.toStdString();
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(model->segments.get()[0].blurRegions.vector().at(0), stored())
        << "the fragment is synced";
    EXPECT_EQ(blur.blurTrackingNotice.get(),
              QStringLiteral("Траектория готова. Проверьте размытие при воспроизведении."));
    blur.finishBlurEditing();
    for (const double second : {3.0, 7.0}) {
        const QPointF truth = MovingSquareClip::squareAt(second).center();
        const ReframeSample::Center centre = stored().trackingCenter(second);
        EXPECT_NEAR(centre.x, truth.x(), 0.02) << second;
        EXPECT_NEAR(centre.y, truth.y(), 0.02) << second;
        model->transport().scrub(second);
        ASSERT_TRUE(waitUntil(settled));
        test::runEventsFor(1500);
        screenshot(QStringLiteral("2-at-%1s").arg(int(second)));
    }

    window.activateWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return stored() == region; }));
    ASSERT_TRUE(waitUntil(settled));

    // A text region's masks along its range.
    blur.setBlurMode(region.id, VideoBlurMode::text);
    const VideoBlurRegion text = stored();
    const std::size_t maskSteps = model->undoCount();
    model->commands().run(VideoBlurEditing::maskCommand);
    ASSERT_TRUE(blur.isAnalyzingBlurMask);
    ASSERT_TRUE(waitUntil([&] { return !blur.isAnalyzingBlurMask; }, 300000));
    ASSERT_FALSE(model->alert->has_value()) << model->alert->value().message.toStdString();
    EXPECT_TRUE(stored().hasMaskCoverage(1, 9));
    EXPECT_EQ(model->undoCount(), maskSteps + 1);
    EXPECT_TRUE(blur.blurMaskNotice->has_value());
    ASSERT_TRUE(waitUntil(settled));
    screenshot(QStringLiteral("3-masked"));
    window.activateWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return stored() == text; }));
    ASSERT_TRUE(waitUntil(settled));

    // Cancelled at once: nothing changes and nothing is said.
    model->commands().run(VideoBlurEditing::trackCommand);
    ASSERT_TRUE(blur.isTrackingBlur);
    blur.cancelBlurTracking();
    test::runEventsFor(1000);
    EXPECT_FALSE(blur.isTrackingBlur);
    EXPECT_EQ(stored(), text);
    EXPECT_FALSE(model->alert->has_value());
}

TEST(BlurTrackingJourney, TrackingAndMaskingRunFromTheirCommandsInTheWindow) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable, squareProject(MovingSquareClip::path()),
        QStringLiteral("BlurTrackingScene.TheBoxFollowsTheSquareAndEachJobIsOneUndoStep"));
}

} // namespace
} // namespace morvane

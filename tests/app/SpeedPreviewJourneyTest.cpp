/*
 * Plays a retimed preview in the real window, pauses it inside the speed effect and compares the
 * picture on screen with the source frame. The journey test builds the project and names the scene
 * for runJourney; the project variable, empty or set, decides which of the two does its work. The
 * scene goes in a fixed order: wait for the prepared preview, play, pause, let the seek finish,
 * and only then read the cursor that the later checks rely on.
 */
#include "WindowJourney.h"

#include "platform/av/Player.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/TimelineMediaSupport.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_SPEED_PREVIEW_PROJECT";

// Runs in a child process on the virtual screen: the retimed preview of a 2× speed-up is
// prepared, played with Space and paused inside the effect, where the picture is the source's
// frame at the cursor's time.
TEST(SpeedPreviewScene, PlayAndPauseInsideTheEffect) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SpeedPreviewJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    VideoSpeedEditing& speed = model->componentRegistry().get<VideoSpeedEditing>();
    // An idle window is not enough: the speed preview must also have a signature and announce that
    // it is ready, or Space could start playback before the retimed preview is in place.
    ASSERT_TRUE(waitUntil([&] {
        return journey.settled() && speed.preparedSpeedSignature() &&
               model->operationText.get() == VideoSpeedEditing::readyText;
    }));
    ASSERT_TRUE(model->playback().installedSpeedClock());
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("speed-preview-1-ready"));

    test::xdotool({"key", "--clearmodifiers", "space"});
    ASSERT_TRUE(waitUntil([&] { return model->playback().isPlaying.get(); }, 20000));
    // 1.5 s of output: 1 s before the effect, then 0.5 s at 2×, so about source 2.
    test::runEventsFor(1500);
    test::xdotool({"key", "--clearmodifiers", "space"});
    // Waits for the seek as well as the stop, so the cursor and the player's time are read once
    // they have come to rest.
    ASSERT_TRUE(waitUntil(
        [&] { return !model->playback().isTransportRunning() && !model->player().isSeeking(); }));
    const double cursor = model->currentTime;
    // The bounds keep 0.2 s inside the effect's 1–4 s. At 2× they allow a pause from 1 + 0.2/2 =
    // 1.1 s to 1 + 2.8/2 = 2.4 s of output, which leaves room for late key presses.
    EXPECT_GT(cursor, 1.2);
    EXPECT_LT(cursor, 3.8);
    // The cursor counts source time and the retimed preview its own: source 2 lies 1 + 1/2 = 1.5 s
    // into the output. The player is therefore compared with the composition time, not with the
    // cursor.
    EXPECT_NEAR(model->player().currentTime(), speed.previewCompositionTime(), 1.0 / 30);
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("speed-preview-2-paused"));

    // The picture on screen is the source's frame at the cursor's time.
    NativePlayerView* view = journey.window.findChild<PreviewArea*>()->playerView();
    ASSERT_TRUE(view);
    const QRect shown = view->videoRect();
    ASSERT_FALSE(shown.isEmpty());
    const QImage picture = view->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
    // Stretched to exactly the grabbed size, whatever the aspect ratio, so that the two pictures
    // can be compared pixel by pixel.
    const QImage exact =
        test::engineFrame(model->sourceURL.get().value(), cursor)
            .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    EXPECT_GE(test::lumaPsnr(picture, exact), 25) << cursor;
}

TEST(SpeedPreviewJourney, ASpeedUpPlaysRetimedAndPausesOnTheSourceFrame) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 4;
    // Entry and exit rates equal to the main rate keep the speed at 2× throughout, which the
    // scene's time bounds count on.
    effect.rate = effect.entryRate = effect.exitRate = 2;
    EditorProject project;
    project.sourcePath = test::journeyVideo("speed-preview-journey.mp4");
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Ускорение");
    fragment.end = 6;
    fragment.speedEffects = std::vector<VideoSpeedEffect>{effect};
    project.segments = {fragment};
    project.speedEffects = CowVector<VideoSpeedEffect>{effect};
    test::runJourney(projectVariable, project,
                     QStringLiteral("SpeedPreviewScene.PlayAndPauseInsideTheEffect"));
}

} // namespace
} // namespace morvane

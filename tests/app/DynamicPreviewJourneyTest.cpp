#include "WindowJourney.h"

#include "dynamic/DynamicOverlayFixture.h"
#include "dynamic/render/DynamicLayer.h"
#include "dynamic/render/VideoDynamicRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_DYNAMIC_PREVIEW_PROJECT";

// 6 s of testsrc2 at 1280 × 720, 25 frames a second, with a 440 Hz tone.
QString fixture() {
    return test::MediaFixtures::make(
        "dynamic-preview-journey.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=6", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"});
}

// A stopwatch on a colour plate and a counter on glass over the whole fixture.
std::vector<VideoDynamicOverlay> overlays() {
    return {test::platedStopwatch(0, 6), test::glassCounter(0, 6)};
}

EditorProject dynamicProject(const QString& source) {
    EffectRecords records;
    records.videoDynamics = overlays();
    return test::journeyProject(source, QStringLiteral("Секундомер"), records);
}

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("dynamic-preview-") + name);
}

// The paused still the window shows, against the renderer's blocks drawn on the source's frame
// at the playhead (in the still's size): each block's rectangle alike.
void expectBlocksOfTheRenderer(const QImage& still, const QString& source, double time) {
    av::ImageGenerator frames(source);
    EffectFrame frame;
    frame.time = time;
    const QImage picture =
        frames.image(time + 0.01)
            .image.scaled(still.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage expected = DynamicLayer::make(overlays())->render(picture, frame);
    for (const VideoDynamicOverlay& overlay : overlays()) {
        const QRect block =
            VideoDynamicRenderer::frame(overlay, still.width(), still.height(), time);
        ASSERT_FALSE(block.isEmpty());
        EXPECT_GE(test::lumaPsnr(still.copy(block), expected.copy(block)), 30)
            << overlay.paddedText(time).toStdString();
    }
}

// Runs in a child process on the virtual screen: the program's window opens the project paused
// at 3 s, then plays on past 4.2 s and pauses again.
TEST(DynamicPreviewScene, PausedAndPlaying) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by DynamicPreviewJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel* model = program.model.get();
    const auto settled = [&] { return program.settled(); };
    PlaybackEditing& playback = model->playback();
    playback.scrub(3.0);
    const auto still = [&] { return test::shownStill(program.window); };
    ASSERT_TRUE(waitUntil([&] { return !still().isNull(); }));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("1-paused"));
    const QString source = model->sourceURL->value_or(QString());
    ASSERT_TRUE(waitUntil([&] { return !still().isNull(); }));
    expectBlocksOfTheRenderer(still(), source, 3.0);
    EXPECT_EQ(overlays()[0].paddedText(3.0), QStringLiteral("00:00:03"));

    playback.togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playback.isPlaying.get(); }));
    // Played on past a whole second of the stopwatch, however slowly a loaded machine shows it.
    ASSERT_TRUE(waitUntil([&] { return model->currentTime.get() >= 4.2; }));
    screenshot(QStringLiteral("2-playing"));
    playback.pauseTransport();
    ASSERT_TRUE(waitUntil([&] { return !playback.isTransportRunning(); }));
    const double time = model->currentTime.get();
    EXPECT_GE(time, 4.2);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("3-paused-again"));
    EXPECT_NE(overlays()[0].paddedText(time), overlays()[0].paddedText(3.0));
    ASSERT_TRUE(waitUntil([&] { return !still().isNull(); }));
    expectBlocksOfTheRenderer(still(), source, time);
}

TEST(DynamicPreviewJourney, TheStopwatchRunsOnThePausedAndThePlayingPreview) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, dynamicProject(fixture()),
                     QStringLiteral("DynamicPreviewScene.PausedAndPlaying"));
}

} // namespace
} // namespace morvane

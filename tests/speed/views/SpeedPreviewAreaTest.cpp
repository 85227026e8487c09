/*
 * Drives the preview pane with a real editor and player to check what the user sees while a speed
 * effect is being prepared. A test stores an effect through edit(), which also requests the
 * preview, then either keeps the preparation waiting with the held flag or lets it finish and
 * waits in settled(). The pane is polled: refresh() has to run before its message or view is
 * examined. One test covers the delayed message, the other the picture kept on screen while the
 * player's item is replaced.
 */
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/JobRegistry.h"
#include "platform/av/Player.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "support/EventLoop.h"
#include "support/ManualAnimationClock.h"
#include "support/MediaFixtures.h"

#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// 4 s of testsrc2 at 320×240 and 30 fps with a 1 kHz tone.
QString fourSeconds() {
    return test::MediaFixtures::make(
        QStringLiteral("speed-preview-area.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Entry and exit rates equal the main rate, so the speed is constant from 1 to 3 s and output
// times can be worked out by plain division.
VideoSpeedEffect effect(double rate) {
    VideoSpeedEffect made;
    made.start = 1;
    made.end = 3;
    made.rate = made.entryRate = made.exitRate = rate;
    return made;
}

// The editor's preview pane over a real editor whose speed preparation can be held.
class SpeedPreviewAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 500);
        auto* layout = new QVBoxLayout(&window);
        preview = new PreviewArea(model, model.componentRegistry().get<VideoAudioEditing>());
        layout->addWidget(preview);
        window.show();
        ASSERT_TRUE(test::openAndLoad(model, fourSeconds()));
        // The lambda is a coroutine that reaches held through its captured this, so the stored
        // function must stay in place while a task it started is suspended.
        speed().preparation =
            [this](VideoSpeedPreparation::Request request, QString ffmpeg, QString ffprobe,
                   std::vector<QUrl> retaining, std::function<void(double)> onProgress,
                   CancellationTokenPtr token) -> QCoro::Task<VideoSpeedPreparation::Prepared> {
            // The token is checked after each 5 ms sleep, so a cancelled preparation can leave the
            // loop while held is still true.
            while (held) {
                co_await QCoro::sleepFor(5ms);
                token->checkCancellation();
            }
            QCoro::Task<VideoSpeedPreparation::Prepared> preparing =
                VideoSpeedPreparation::prepare(std::move(request), ffmpeg, ffprobe,
                                               std::move(retaining), std::move(onProgress), token);
            co_return co_await std::move(preparing);
        };
    }

    VideoSpeedEditing& speed() { return model.componentRegistry().get<VideoSpeedEditing>(); }

    void edit(double rate) {
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                                  CowVector<VideoSpeedEffect>{effect(rate)});
        model.transport().prepareVideoAudioPreview();
    }

    // Waits for four things together: the flag and the job slot must both be clear, and the player
    // must have a picture and no seek under way. Returns false if that does not come in time.
    bool settled() {
        return waitUntil([&] {
            return !model.isPreparingVideoAudio &&
                   !model.jobRegistry().isRunning(VideoAudioPreviewPreparation::jobSlot) &&
                   !model.player().currentImage().isNull() && !model.player().isSeeking();
        });
    }

    bool held = false;
    // Members are destroyed in reverse order, so the window and the pane it owns go before the
    // model the pane refers to.
    EditorViewModel model{test::editorOptions()};
    QWidget window;
    PreviewArea* preview = nullptr;
};

TEST_F(SpeedPreviewAreaTest, TheSpeedMessageWaitsForItsDelay) {
    test::ManualAnimationClock clock;
    held = true;
    edit(2);
    ASSERT_TRUE(speed().isPreparingSpeedPreview());
    preview->refresh();
    QLabel* message = preview->speedPreparationMessage();
    // The manual clock stops 100 short of the delay; the next advance of 200 carries it 100 past.
    // The short event run then lets pending work happen before the refresh.
    clock.advance(PreviewArea::speedMessageDelay - 100);
    preview->refresh();
    EXPECT_TRUE(message->isHidden());
    clock.advance(200);
    test::runEventsFor(50);
    preview->refresh();
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), QStringLiteral("Готовлю предпросмотр ускорения…"));

    held = false;
    ASSERT_TRUE(settled());
    preview->refresh();
    EXPECT_TRUE(message->isHidden());
    // A new preparation waits its whole delay again.
    held = true;
    edit(3);
    preview->refresh();
    // Had the wait been counted from the first preparation, the clock would already be well past
    // the delay here and the message would show.
    clock.advance(PreviewArea::speedMessageDelay / 2);
    preview->refresh();
    EXPECT_TRUE(message->isHidden());
    held = false;
    ASSERT_TRUE(settled());
}

TEST_F(SpeedPreviewAreaTest, ARateChangeKeepsThePictureOnScreenWhileTheItemIsSwapped) {
    edit(2);
    ASSERT_TRUE(settled());
    preview->refresh();
    NativePlayerView* view = preview->playerView();
    ASSERT_TRUE(view);
    // Every moment the player has an item but no picture, the view holds the last one.
    int blank = 0;
    // This local counter hides the fixture's flag of the same name; nothing is held back in this
    // test.
    int held = 0;
    QObject::connect(&model.player(), &av::Player::frameChanged, view, [&] {
        if (!model.player().currentImage().isNull() || !model.player().currentItem())
            return;
        (view->holdsPicture() ? held : blank) += 1;
    });
    // Keeping the old item alive means a new one cannot reuse its address, so the pointer
    // comparison below is sound.
    const std::shared_ptr<av::PlayerItem> before = model.player().currentItem();
    edit(4);
    ASSERT_TRUE(settled());
    preview->refresh();
    EXPECT_NE(model.player().currentItem(), before);
    EXPECT_EQ(preview->playerView(), view);
    EXPECT_EQ(blank, 0);
    // At least one gap must have been seen, or the zero count of blanks would prove nothing.
    EXPECT_GE(held, 1);
    EXPECT_FALSE(view->holdsPicture());

    // The paused picture inside the effect is drawn at the playhead's output time.
    model.transport().scrub(2);
    ASSERT_TRUE(settled());
    EXPECT_NEAR(model.player().currentTime(), speed().previewCompositionTime(), 1e-3);
    // One second before the effect plays at normal speed, and the next second at 4× takes 0.25 s,
    // which gives 1.25.
    EXPECT_NEAR(speed().previewCompositionTime(), 1.25, 1e-9);
}

} // namespace
} // namespace morvane

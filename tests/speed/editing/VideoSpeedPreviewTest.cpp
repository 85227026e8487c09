#include "speed/editing/VideoSpeedEditing.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "core/MorvaneError.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/JobRegistry.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/Player.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "speed/VideoSpeedCompositionError.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/TimelineMediaSupport.h"
#include "support/ToneAnalysis.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Prepared = VideoSpeedPreparation::Prepared;
using Request = VideoSpeedPreparation::Request;

const QString notPlayable =
    QStringLiteral("Не удалось воспроизвести видео. Попробуйте создать совместимый предпросмотр.");

// 6 s of testsrc2 at 320×240 and 30 fps with a 1 kHz tone, a key frame every half second.
QString sixSeconds() {
    return test::MediaFixtures::make(
        QStringLiteral("speed-preview-six-seconds.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=6", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::optional<std::int64_t> lastLoudFrame(const std::vector<float>& interleaved, float threshold) {
    for (std::size_t frame = interleaved.size() / 2; frame-- > 0;)
        if (std::abs(interleaved[frame * 2]) >= threshold ||
            std::abs(interleaved[frame * 2 + 1]) >= threshold)
            return std::int64_t(frame);
    return std::nullopt;
}

// A constant speed change over [1, 4): no ramps, so the clock is easy to check by hand.
VideoSpeedEffect effect(double rate = 2) {
    VideoSpeedEffect made;
    made.start = 1;
    made.end = 4;
    made.rate = made.entryRate = made.exitRate = rate;
    return made;
}

// A real editor over the 6 s fixture whose speed preparation is the real one behind a gate per
// call: a call waits while its gate is closed (a test opens it), may fail, and is counted.
class VideoSpeedPreviewTest : public ::testing::Test {
protected:
    // `capturing`: the player's sound goes to a capturing output (`capture`).
    explicit VideoSpeedPreviewTest(bool capturing = false) : model(options(capturing)) {}

    EditorViewModel::Options options(bool capturing) {
        EditorViewModel::Options made = test::editorOptions();
        if (capturing) {
            auto output = std::make_unique<av::CapturingAudioOutput>();
            capture = output.get();
            made.audioOutput = std::move(output);
        }
        return made;
    }

    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, sixSeconds()));
        speed().preparation = [this](Request request, QString ffmpeg, QString ffprobe,
                                     std::vector<QUrl> retaining,
                                     std::function<void(double)> onProgress,
                                     CancellationTokenPtr token) -> QCoro::Task<Prepared> {
            const int call = calls++;
            requests.push_back(request);
            while (held.contains(call) && held[call]) {
                co_await QCoro::sleepFor(5ms);
                if (!late.contains(call))
                    token->checkCancellation();
            }
            if (const auto failure = failures.find(call); failure != failures.end())
                std::rethrow_exception(failure->second);
            // A late call finishes its work although it was cancelled meanwhile.
            QCoro::Task<Prepared> preparing = VideoSpeedPreparation::prepare(
                std::move(request), ffmpeg, ffprobe, std::move(retaining), std::move(onProgress),
                late.contains(call) ? CancellationToken::create() : token);
            Prepared prepared = co_await std::move(preparing);
            ++finished;
            co_return prepared;
        };
    }

    VideoSpeedEditing& speed() { return model.componentRegistry().get<VideoSpeedEditing>(); }
    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    PlaybackEditing& playback() { return model.playback(); }
    const std::shared_ptr<av::PlayerItem>& current() { return model.player().currentItem(); }

    // Puts effects in place and asks for the preview, as every edit ends.
    void edit(std::vector<VideoSpeedEffect> effects) {
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(), std::move(effects));
        model.transport().prepareVideoAudioPreview();
    }

    bool settled() {
        return waitUntil([&] {
            return !model.isPreparingVideoAudio &&
                   !model.jobRegistry().isRunning(VideoAudioPreviewPreparation::jobSlot);
        });
    }

    // The retimed preview of `effects` installed and its first picture on screen.
    void install(std::vector<VideoSpeedEffect> effects) {
        edit(std::move(effects));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(speed().preparedSpeedSignature());
        ASSERT_TRUE(waitUntil([&] {
            return !model.player().currentImage().isNull() && !model.player().isSeeking();
        }));
    }

    // What the stand-in reads, kept until the model (declared last) has drained its jobs.
    int calls = 0;
    int finished = 0;
    // Calls that finish their work although they were cancelled meanwhile (late results).
    std::set<int> late;
    std::vector<Request> requests;
    std::map<int, bool> held;
    std::map<int, std::exception_ptr> failures;
    av::CapturingAudioOutput* capture = nullptr;
    EditorViewModel model;
};

TEST_F(VideoSpeedPreviewTest, TheRequestDescribesTheLiveSelectionOverThePlayersBase) {
    VideoMediaOverlay shown;
    shown.sourcePath = sixSeconds();
    shown.start = 2;
    shown.end = 8.5;
    VideoMediaOverlay hidden = shown;
    hidden.id = QUuid::createUuid();
    hidden.end = 11;
    hidden.enabled = false;
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{shown, hidden});
    model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                              CowVector<VideoSpeedEffect>{effect()});

    const Request request = speed().speedRequest();
    // Without a selected fragment the selection is named by the editor's own identity, so the
    // same unsaved selection gives an equal request.
    EXPECT_EQ(request.clip.id, speed().speedSelectionIdentity());
    EXPECT_EQ(speed().speedRequest(), request);
    // The longest of the source (6 s), the clip's end and the enabled overlays' ends.
    EXPECT_DOUBLE_EQ(request.duration, 8.5);
    EXPECT_EQ(request.base, QUrl::fromLocalFile(*playback().basePlayerVideoURL()));
    EXPECT_EQ(request.source, QUrl::fromLocalFile(*model.sourceURL.get()));
    EXPECT_EQ(request.width, 320);
    EXPECT_EQ(request.clip.speedEffects.size(), 1u);

    // A selected fragment names the clip; a given fragment is taken as it is.
    model.addSegment();
    ASSERT_TRUE(model.selectedSegmentID.get());
    EXPECT_EQ(speed().speedRequest().clip.id, *model.selectedSegmentID.get());
    ClipSegment given;
    EXPECT_EQ(speed().speedRequest(given).clip.id, given.id);
}

TEST(VideoSpeedPreviewRequest, WithoutASourceTheNoticeTellsAndNoJobStarts) {
    EditorViewModel model(test::editorOptions());
    VideoSpeedEditing& speed = model.componentRegistry().get<VideoSpeedEditing>();
    EXPECT_THROW(speed.speedRequest(), MorvaneError);
    speed.prepareSpeedPreview();
    EXPECT_EQ(model.componentRegistry().get<VideoAudioEditing>().videoAudioNotice.get(),
              notPlayable);
    EXPECT_FALSE(model.jobRegistry().isRunning(VideoAudioPreviewPreparation::jobSlot));
    EXPECT_FALSE(model.isPreparingVideoAudio);
}

TEST_F(VideoSpeedPreviewTest, AnInstalledPreviewPlaysOnOutputTimeWhileThePlayheadStaysOnSource) {
    model.transport().scrub(3);
    EXPECT_DOUBLE_EQ(speed().previewCompositionTime(), 3);
    std::vector<double> progress;
    QObject::connect(&model, &ObservableObject::changed, [&] {
        if (progress.empty() || progress.back() != model.progress)
            progress.push_back(model.progress);
    });
    install({effect()});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.operationText.get(), VideoSpeedEditing::readyText);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(model.progress, 1);

    // [1, 4) at 2× plays in 1.5 s: source 3 is output 2.
    const std::optional<VideoSpeedClock> clock = playback().installedSpeedClock();
    ASSERT_TRUE(clock);
    EXPECT_EQ(current(), playback().videoAudioPreview().videoAudioPreviewItem());
    EXPECT_DOUBLE_EQ(model.currentTime, 3);
    EXPECT_NEAR(speed().previewCompositionTime(), 2, 1e-9);
    EXPECT_NEAR(model.player().currentTime(), 2, 1e-3);
    EXPECT_NEAR(current()->duration(), 4.5, 1e-3);
    EXPECT_EQ(current()->audioMix(), *speed().preparedSpeedAudioMix());
    EXPECT_TRUE(audio().preview().videoMediaPreview());

    // Scrubbing puts the player at the output time; a frame step moves one output frame and
    // the playhead to its source time.
    model.transport().scrub(2.5);
    ASSERT_TRUE(waitUntil([&] { return !model.player().isSeeking(); }));
    EXPECT_NEAR(model.player().currentTime(), 1.75, 1e-3);
    // The paused picture there is the source's exact frame at 2.5.
    ASSERT_TRUE(waitUntil([&] { return !model.player().currentImage().isNull(); }));
    const QImage still = model.player().currentImage();
    const QImage exact = test::engineFrame(sixSeconds(), 2.5);
    EXPECT_GE(test::lumaPsnr(still.scaled(exact.size()), exact), 35);
    model.transport().scrub(3);
    ASSERT_TRUE(waitUntil([&] { return !model.player().isSeeking(); }));
    playback().stepFrames(1);
    ASSERT_TRUE(waitUntil([&] { return !model.player().isSeeking() && model.currentTime > 3; }));
    EXPECT_NEAR(model.currentTime, clock->sourceTime(2 + 1.0 / 30), 1e-6);
    EXPECT_NEAR(model.player().currentTime(), 2 + 1.0 / 30, 1e-3);

    // The same request installed and playing is not prepared again.
    model.transport().prepareVideoAudioPreview();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(model.isPreparingVideoAudio);

    // An object that a speed effect keeps at normal speed reads its own time: [1, 4) at 2× ends
    // at output 2.5, so an object from 0 reads 2.5 at source 4.
    VideoTextOverlay text;
    text.start = 0;
    text.end = 6;
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{text});
    EXPECT_DOUBLE_EQ(model.objectPreviewTime(text.id, 4), 4);
    VideoSpeedEffect excluding = effect();
    excluding.excludedObjectIDs = {text.id};
    install({excluding});
    EXPECT_NEAR(model.objectPreviewTime(text.id, 4), 2.5, 1e-9);
}

TEST_F(VideoSpeedPreviewTest, OnlyTheLastOfTwoQuickEditsIsInstalled) {
    held[0] = held[1] = true;
    late.insert(0);
    edit({effect(2)});
    const JobHandle first = *model.jobRegistry().job(VideoAudioPreviewPreparation::jobSlot);
    EXPECT_TRUE(speed().isPreparingSpeedPreview());
    EXPECT_EQ(model.operationText.get(), VideoSpeedEditing::preparingText);
    edit({effect(3)});
    ASSERT_EQ(calls, 2);
    EXPECT_TRUE(first.token->isCancelled());

    // The first result comes late: dropped, and its end leaves the second's flags alone.
    held[0] = false;
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    test::runEventsFor(200);
    EXPECT_TRUE(model.isPreparingVideoAudio);
    EXPECT_TRUE(speed().isPreparingSpeedPreview());
    EXPECT_FALSE(speed().preparedSpeedSignature());

    held[1] = false;
    ASSERT_TRUE(settled());
    ASSERT_TRUE(speed().preparedSpeedRequest());
    EXPECT_EQ(speed().preparedSpeedRequest()->clip.speedEffects.front().rate, 3);
    EXPECT_FALSE(speed().isPreparingSpeedPreview());
}

TEST_F(VideoSpeedPreviewTest, AnEditWhileTheJobRunsDropsItsResult) {
    held[0] = true;
    edit({effect()});
    // A text added without a preview request: the request built again differs.
    VideoTextOverlay text;
    text.start = 0;
    text.end = 2;
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{text});
    held[0] = false;
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(speed().preparedSpeedSignature());
    EXPECT_FALSE(playback().installedSpeedClock());
    EXPECT_FALSE(current()->isComposition());
}

TEST_F(VideoSpeedPreviewTest, AFailureEmptiesThePlayerAndACancellationChangesNothing) {
    install({effect()});
    const std::shared_ptr<av::PlayerItem> installed = current();

    // A preparation that ends cancelled leaves the installed preview as it was.
    failures[1] = std::make_exception_ptr(CancelledError());
    edit({effect(3)});
    ASSERT_TRUE(settled());
    EXPECT_EQ(current(), installed);
    EXPECT_TRUE(speed().preparedSpeedSignature());
    EXPECT_FALSE(playback().previewFailed);
    EXPECT_FALSE(audio().videoAudioNotice.get());

    // A failure drops the preview, empties the player and shows the engine's text.
    failures[2] = std::make_exception_ptr(
        VideoSpeedCompositionError(VideoSpeedCompositionError::Case::unavailableTrack));
    edit({effect(4)});
    ASSERT_TRUE(settled());
    EXPECT_FALSE(current());
    EXPECT_TRUE(playback().previewFailed);
    EXPECT_FALSE(speed().preparedSpeedSignature());
    EXPECT_FALSE(playback().videoAudioPreview().videoAudioPreviewItem());
    EXPECT_EQ(audio().videoAudioNotice.get(),
              QStringLiteral("Не удалось подготовить видеодорожку для ускорения."));

    // The next edit starts again.
    edit({effect(3)});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(current());
    EXPECT_FALSE(playback().previewFailed);
    EXPECT_FALSE(audio().videoAudioNotice.get());
}

TEST_F(VideoSpeedPreviewTest, ADragPreparesOnceAtItsEnd) {
    model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                              CowVector<VideoSpeedEffect>{effect()});
    const QUuid id = speed().selectionSpeedEffects().front().id;
    speed().beginSpeedAdjustment();
    speed().prepareSpeedPreview();
    speed().retimeSpeedEffect(id, 1.5, 4.5);
    speed().retimeSpeedEffect(id, 2, 5);
    EXPECT_EQ(calls, 0);
    speed().endSpeedAdjustment();
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(requests.front().clip.speedEffects.front().start, 2);
}

TEST_F(VideoSpeedPreviewTest, RemovingTheLastEffectGivesThePlainPreviewBack) {
    install({effect()});
    speed().removeSpeedEffect(speed().selectionSpeedEffects().front().id);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(speed().preparedSpeedSignature());
    EXPECT_FALSE(speed().preparedSpeedRequest());
    EXPECT_FALSE(playback().installedSpeedClock());
    ASSERT_TRUE(current());
    EXPECT_FALSE(current()->isComposition());
    EXPECT_EQ(current()->path(), *playback().basePlayerVideoURL());
    model.transport().scrub(3);
    EXPECT_DOUBLE_EQ(speed().previewCompositionTime(), 3);
}

TEST_F(VideoSpeedPreviewTest, ARateChangeSwapsTheItemUnderTheSameSurface) {
    install({effect()});
    const std::optional<QUuid> surface = playback().previewSurfaceIdentity();
    const std::shared_ptr<av::PlayerItem> before = current();
    ASSERT_TRUE(surface);
    EXPECT_FALSE(speed().speedPreviewSurfaceReplacement());

    install({effect(4)});
    EXPECT_NE(current(), before);
    EXPECT_EQ(playback().previewSurfaceIdentity(), surface);
    EXPECT_EQ(speed().speedPreviewSurfaceReplacement(), current());

    // Another fragment is other material: a new surface.
    model.addSegment();
    model.transport().prepareVideoAudioPreview();
    ASSERT_TRUE(settled());
    EXPECT_NE(playback().previewSurfaceIdentity(), surface);
    EXPECT_FALSE(speed().speedPreviewSurfaceReplacement());
}

TEST_F(VideoSpeedPreviewTest, TheAudioProgressStaysHiddenOnlyWhileTheSpeedPreviewPrepares) {
    held[0] = true;
    edit({effect()});
    EXPECT_TRUE(model.isPreparingVideoAudio);
    EXPECT_FALSE(audio().showsAudioPreparationProgress());
    // Any other preparation of the slot takes it over: then the audio progress shows.
    audio().cancelVideoAudioPreparation();
    EXPECT_FALSE(speed().isPreparingSpeedPreview());
    model.storePreparingVideoAudio(true);
    EXPECT_TRUE(audio().showsAudioPreparationProgress());
    model.storePreparingVideoAudio(false);
    held[0] = false;
    ASSERT_TRUE(settled());
    EXPECT_FALSE(speed().preparedSpeedSignature());
}

// The same editor heard through a capturing output.
class VideoSpeedPlaybackTest : public VideoSpeedPreviewTest {
protected:
    VideoSpeedPlaybackTest() : VideoSpeedPreviewTest(true) {}
};

TEST_F(VideoSpeedPlaybackTest, PlayingThroughSoundsTheOutputLengthAtKeptPitch) {
    install({effect()});
    model.transport().scrub(0);
    ASSERT_TRUE(waitUntil([&] { return !model.player().isSeeking(); }));
    capture->clear();
    playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return !playback().isTransportRunning(); }, 30000));
    EXPECT_NEAR(model.currentTime, 6.0, 1e-6);

    const std::vector<float> sound = capture->captured();
    const std::optional<std::int64_t> first = test::firstLoudFrame(sound, 0.01f);
    const std::optional<std::int64_t> last = lastLoudFrame(sound, 0.01f);
    ASSERT_TRUE(first && last);
    // From the first to the last sounding frame: the output's length, so the sound after the
    // stretched part is where the picture is.
    EXPECT_NEAR(double(*last - *first) / 48000, 4.5, 0.02) << *first << " " << *last;
    // The sound comes back from the stretcher to the file's own speed without a click: no step
    // between two frames beyond what the 1 kHz tone at its level makes (0.0164).
    float largestStep = 0;
    for (std::int64_t frame = *first; frame < *last; ++frame)
        largestStep = std::max(largestStep, std::abs(sound[std::size_t(frame + 1) * 2] -
                                                     sound[std::size_t(frame) * 2]));
    EXPECT_LT(largestStep, 0.025f);
    // The plateau of [1, 4) plays from output 1 to 2.5.
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, *first + 48000 + 4800, 48000), 1000, 15);
}

} // namespace
} // namespace morvane

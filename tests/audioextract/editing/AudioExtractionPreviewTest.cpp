/*
 * Checks that preview playback keeps to the chosen range, that seeks are clamped, and that only
 * the chosen sound is heard. Each fixture test starts with loadVideo(), which returns once the
 * player's item is ready, and then acts through the model. The model's playhead is compared at
 * once, whereas the player's own time is compared only after a seek has settled or playback has
 * stopped. Sound reaches a capturing output, whose samples are searched for the clip's tones. The
 * last test leaves the model out and inspects the composition's tracks directly.
 */
#include "audioextract/editing/AudioExtractionModel.h"

#include "audioextract/editing/AudioExtractionPreviewComposition.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QTimer>

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace morvane {
namespace {

// 3 s of 160 × 120 testsrc2 at 10 fps (stream 0) with two 16-bit PCM streams at 48 kHz: a 1 kHz
// sine (1) and a 440 Hz sine of 2 s only (2). QuickTime, which keeps each stream's length.
QString twoTones() {
    // Each call yields the arguments of one input, so the order of the calls below numbers the
    // inputs 0, 1 and 2. The -map options refer to those numbers and fix the stream order that the
    // tests rely on.
    const auto lavfi = [](const QString& graph) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           graph};
    };
    return test::MediaFixtures::make(
        QStringLiteral("extraction-preview-two-tones.mov"),
        lavfi(QStringLiteral("testsrc2=size=160x120:rate=10:duration=3")) +
            lavfi(QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=3")) +
            lavfi(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2")) +
            QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
                        QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("2"),
                        QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
}

// The preview's composition, a tenth of a second late: later choices overtake it.
QCoro::Task<av::Composition> lateComposition(QString video, int audioStreamIndex) {
    // The timer and the by-value path live in the coroutine's frame, so both outlast the
    // suspension.
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(100);
    co_await delay;
    co_return AudioExtractionPreviewComposition::make(video, audioStreamIndex);
}

// The window model on a real video, with the real probe and the real player, its sound captured:
// the two-tone video above.
class AudioExtractionPreviewTest : public ::testing::Test {
protected:
    AudioExtractionPreviewTest() {
        // The shared holder keeps the factory lambda copyable, which capturing the unique_ptr
        // itself would not. The output can be handed over once: a second call would return null.
        auto output = std::make_shared<std::unique_ptr<av::AudioOutput>>(
            std::make_unique<av::CapturingAudioOutput>());
        // Taken before ownership moves on. The cast is exact because the object was created as
        // this type just above.
        sound = static_cast<av::CapturingAudioOutput*>(output->get());
        model = std::make_unique<AudioExtractionModel>(
            dialogs, [output]() -> std::unique_ptr<av::AudioOutput> { return std::move(*output); });
        // The waveform plays no part here.
        model->analyzeWaveform = [](AudioExtractionSource, int,
                                    CancellationTokenPtr) -> QCoro::Task<VideoAudioWaveform> {
            // With no co_await or co_return the lambda is an ordinary function, so the exception
            // leaves the call itself and no task is returned.
            throw CancelledError();
        };
    }

    // Loads the video and waits for its preview.
    void loadVideo() {
        // Loading and preparing the preview end separately, so they are awaited in turn. The
        // source is checked in between so that a failed load reports the model's own error text.
        model->load(twoTones());
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoading.get(); }));
        ASSERT_TRUE(model->source->has_value()) << model->error->value_or("").toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return isReady(); }));
        ASSERT_FALSE(model->previewError->has_value());
    }
    // The flag matters as well as the item's status: during a new preparation the preview does not
    // count as ready, whatever item the player holds. The item is tested before use because it is
    // null after close().
    bool isReady() const {
        const auto& item = model->player().currentItem();
        return !model->isPreparingPreview.get() && item &&
               item->status() == av::PlayerItem::Status::readyToPlay;
    }
    bool seekSettled() const {
        return test::waitUntil([&] { return !model->player().isSeeking(); });
    }

    // Declared before the model, which receives it in the constructor, and therefore destroyed
    // after it.
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    // Not owned: the output itself is handed over through the factory.
    av::CapturingAudioOutput* sound = nullptr;
    std::unique_ptr<AudioExtractionModel> model;
};

// The head at 0.8 lies inside 0.5 to 1.5, so playing must go on from there rather than from IN.
TEST_F(AudioExtractionPreviewTest, PlayingStopsAtOutAndTheHeadRestsThere) {
    loadVideo();
    model->setStart(0.5);
    model->setEnd(1.5);
    model->seek(0.8);
    ASSERT_TRUE(seekSettled());
    model->togglePlayback();
    EXPECT_TRUE(model->isPlaying.get());
    ASSERT_TRUE(test::waitUntil([&] { return model->currentTime.get() > 0.85; }))
        << "plays from the playhead inside the range";
    ASSERT_TRUE(test::waitUntil([&] { return !model->isPlaying.get(); }));
    EXPECT_EQ(model->currentTime.get(), 1.5);
    // Leaves time for late player updates, which must not move the head off OUT.
    test::runEventsFor(300);
    EXPECT_EQ(model->currentTime.get(), 1.5) << "playback never goes on";
    // The model's head is exactly OUT, while the player may differ by up to a tenth of a second,
    // one frame at 10 fps.
    EXPECT_NEAR(model->player().currentTime(), 1.5, 0.1);
}

TEST_F(AudioExtractionPreviewTest, PlayStartsAtInWhenTheHeadIsOutsideTheRange) {
    loadVideo();
    model->setStart(1);
    model->setEnd(2);
    // 0.2 lies before IN. 2.0 is OUT itself, which also counts as outside, so playing from either
    // restarts at 1.
    for (const double head : {0.2, 2.0}) {
        SCOPED_TRACE(head);
        model->seek(head);
        ASSERT_TRUE(seekSettled());
        EXPECT_EQ(model->currentTime.get(), head);
        // At 10 fps the last frame before OUT starts at 2.0 − 0.1 = 1.9. The player shows that
        // frame although the model's head reads 2.0.
        if (head == 2.0) {
            EXPECT_NEAR(model->player().currentTime(), 1.9, 1e-6)
                << "OUT shows the last frame inside the range";
        }
        model->togglePlayback();
        EXPECT_EQ(model->currentTime.get(), 1);
        ASSERT_TRUE(test::waitUntil([&] { return model->currentTime.get() > 1.05; }));
        // Pauses, so that the toggle in the next round starts playback again.
        model->togglePlayback();
        EXPECT_FALSE(model->isPlaying.get());
    }
}

TEST_F(AudioExtractionPreviewTest, SeeksStayInsideTheVideo) {
    loadVideo();
    model->seek(50);
    EXPECT_EQ(model->currentTime.get(), 3);
    model->seek(-3);
    EXPECT_EQ(model->currentTime.get(), 0);
    // The head is already at 0 here, so both ignoring the value and turning it into 0 satisfy the
    // check.
    model->seek(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(model->currentTime.get(), 0);
    // Lies within the last frame, which spans 2.9 to 3, and is reached exactly rather than moved
    // to the frame's start.
    model->seek(2.95);
    ASSERT_TRUE(seekSettled());
    EXPECT_EQ(model->currentTime.get(), 2.95);
    EXPECT_NEAR(model->player().currentTime(), 2.95, 1e-6) << "the padded end is seekable";
}

TEST_F(AudioExtractionPreviewTest, ClosingEmptiesThePlayerAndTheNextOpeningRebuildsIt) {
    loadVideo();
    model->setEnd(2);
    model->togglePlayback();
    // Nothing is awaited after closing: playback must have stopped and the item must be gone when
    // close() returns.
    model->close();
    EXPECT_FALSE(model->isPlaying.get());
    EXPECT_FALSE(model->player().currentItem());
    // The other path does not replace the loaded source: the end set before closing is still 2,
    // while the head returns to 0.
    model->prepare(std::nullopt, QStringLiteral("/elsewhere.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return isReady(); }));
    EXPECT_EQ(model->end.get(), 2) << "the same video and range";
    EXPECT_EQ(model->currentTime.get(), 0);
}

TEST_F(AudioExtractionPreviewTest, AnotherStreamChosenDuringPreparationIsTheOnlyOneHeard) {
    loadVideo();
    ASSERT_EQ(model->selectedAudioStreamIndex.get(), 1);
    // Replaced only after loadVideo(), so the first preview is built without the delay.
    model->buildPreviewComposition = &lateComposition;
    // The preparations of 2 and 1 are still on their way when 2 is chosen again.
    model->selectAudio(2);
    model->selectAudio(1);
    model->selectAudio(2);
    ASSERT_TRUE(model->isPreparingPreview.get());
    ASSERT_TRUE(test::waitUntil([&] { return isReady(); }));
    // Ends before the 440 Hz sound does at 2 s, so no padding silence enters the samples.
    model->setEnd(1.2);
    model->seek(0);
    ASSERT_TRUE(seekSettled());
    // Drops what was captured earlier, so the analysis covers this playback alone.
    sound->clear();
    model->togglePlayback();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isPlaying.get(); }));

    const std::vector<float> heard = sound->captured();
    // The samples hold two interleaved channels: 24,000 frames at 48 kHz are half a second, or
    // 48,000 values. Hence the halved size below.
    ASSERT_GT(heard.size(), 2u * 24000) << "half a second at least";
    EXPECT_NEAR(test::dominantFrequency(heard, 48000, 0, std::int64_t(heard.size() / 2)), 440, 2);
    // A mix with a quieter 1 kHz tone would still have 440 Hz as its dominant frequency, so the
    // other stream's level is measured separately.
    EXPECT_LT(test::toneLevel(heard, 48000, 1000, 0.1, 0.5), -50) << "nothing of stream 1";
}

TEST(AudioExtractionPreviewCompositionTest, EachTrackLastsTheWholeVideoAtItsOwnTime) {
    const QString path = twoTones();
    const av::Composition composition = AudioExtractionPreviewComposition::make(path, 2);
    // Kept in integer ticks so that the segment ends can be compared exactly.
    const std::int64_t length = av::MediaTime::ticks(av::MediaAsset::open(path).duration());
    ASSERT_EQ(composition.tracks().size(), 2u) << "the chosen sound and the picture";
    for (const av::CompositionTrack& track : composition.tracks()) {
        ASSERT_FALSE(track.segments.empty());
        EXPECT_EQ(track.segments.back().target.end(), length);
        for (const av::CompositionSegment& segment : track.segments) {
            // Padding segments are left out because they have no matching file time.
            if (segment.kind == av::CompositionSegment::Kind::media) {
                EXPECT_EQ(segment.target, segment.source) << "composition time is file time";
            }
        }
    }
    for (const av::CompositionTrack& track : composition.tracks()) {
        const av::CompositionSegment& first = track.segments.front();
        if (track.type == av::MediaType::audio) {
            // The composition is asked for by stream index, but its segments carry the track's id,
            // so the id is looked up at index 2.
            EXPECT_EQ(first.sourceTrackId, av::MediaAsset::open(path).tracks()[2].id);
            EXPECT_EQ(track.segments.back().kind, av::CompositionSegment::Kind::empty)
                << "the 2 s sound is padded to the video's end";
        } else {
            EXPECT_EQ(track.type, av::MediaType::video);
        }
    }
    // The clip has streams 0 to 2, so index 7 names none and must be refused.
    EXPECT_THROW(AudioExtractionPreviewComposition::make(path, 7), MorvaneError);
}

} // namespace
} // namespace morvane

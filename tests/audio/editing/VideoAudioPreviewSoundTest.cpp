#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "platform/av/CapturingAudioOutput.h"
#include "playback/PlaybackTestModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace morvane {
namespace {

using test::waitUntil;

constexpr int rate = 48000;

// 8 s of a 1 kHz tone: the added music.
QString music() {
    return test::MediaFixtures::make(
        QStringLiteral("preview-music-1k-8s.wav"),
        {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8"});
}

double toneLevel(const std::vector<float>& sound, double frequency, double from, double to) {
    return test::toneLevel(sound, rate, frequency, from, to);
}

// The music's level: its 1 kHz component.
double musicLevel(const std::vector<float>& sound, double from, double to) {
    return toneLevel(sound, 1000, from, to);
}

class VideoAudioPreviewSoundTest : public ::testing::Test {
protected:
    // The player's sound is captured into `output`, frame steps' snippets into `snippets`.
    static EditorViewModel::Options options(av::CapturingAudioOutput*& output,
                                            std::shared_ptr<test::SnippetCapture> snippets) {
        EditorViewModel::Options made = test::playbackOptions(std::move(snippets));
        auto capture = std::make_unique<av::CapturingAudioOutput>();
        output = capture.get();
        made.audioOutput = std::move(capture);
        return made;
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        test::runEventsFor(50);
    }

    // The video with the music added at 0 and its preview ready.
    void openWithMusic() {
        model.openVideo(test::MediaFixtures::speechBursts(1));
        settle();
        model.dialogs.choosePanelFile = [](const EditorDialogs::FilePanel&) {
            return std::optional(music());
        };
        audio().importVideoAudio();
        settle();
        ASSERT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
        ASSERT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::readyText);
        ASSERT_TRUE(audio().preview().liveMixer());
    }

    // Plays until `seconds` of sound were captured and returns what the player sounded from its
    // first loud sample on (the output starts with the sink's lead-in of silence).
    std::vector<float> play(double seconds) {
        output->clear();
        model.playback().togglePlaybackFromCursor();
        // The output records silence until the sound starts, which a loaded machine delays.
        const auto heard = [&] {
            const std::vector<float> sound = output->captured();
            const std::optional<std::int64_t> start = test::firstLoudFrame(sound, 1e-4f);
            return start ? double(sound.size() / 2 - std::size_t(*start)) / rate : 0.0;
        };
        EXPECT_TRUE(waitUntil([&] { return heard() >= seconds; }));
        model.playback().pauseTransport();
        std::vector<float> sound = output->captured();
        const std::optional<std::int64_t> start = test::firstLoudFrame(sound, 1e-4f);
        EXPECT_TRUE(start);
        sound.erase(sound.begin(), sound.begin() + 2 * start.value_or(0));
        return sound;
    }

    // Steps one frame on from `time` with the frame's sound and returns that sound.
    std::vector<float> stepFrom(double time) {
        model.transport().scrub(time);
        settle();
        const std::size_t heard = snippets->count();
        model.playback().stepFrames(1, true);
        EXPECT_TRUE(waitUntil([&] { return snippets->count() == heard + 1; }));
        if (snippets->count() != heard + 1)
            return {};
        // One frame of 30 fps: 1600 stereo frames.
        EXPECT_TRUE(waitUntil([&] { return snippets->samples(heard).size() >= 3200u; }));
        return snippets->samples(heard);
    }

    av::CapturingAudioOutput* output = nullptr;
    std::shared_ptr<test::SnippetCapture> snippets = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{options(output, snippets)};
};

TEST_F(VideoAudioPreviewSoundTest, AnAddedClipIsHeardDuckedUnderTheSourcesOwnSound) {
    openWithMusic();
    // Ducked under the source's own sound: −12 dB above −35 dB.
    VideoAudioClip clip = model.selectionValue(FeatureTable::entry<VideoAudioClip>())[0];
    clip.ducking.enabled = true;
    audio().updateVideoAudio(clip);
    settle();
    ASSERT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::readyText);
    ASSERT_TRUE(audio().preview().liveMixer());
    EXPECT_FALSE(audio().videoAudioNotice->has_value() &&
                 audio().videoAudioNotice.get() != VideoAudioPreviewPreparation::liveNotice);

    // The music starts at time 0, with the first loud sample.
    const std::vector<float> sound = play(8);
    for (double burst : {0.0, 2.0, 4.0}) {
        SCOPED_TRACE(burst);
        // Fully ducked after the attack, fully back before the next burst.
        const double ducked = musicLevel(sound, burst + 0.6, burst + 0.9);
        const double open = musicLevel(sound, burst + 1.75, burst + 1.95);
        EXPECT_NEAR(ducked - open, -12, 1)
            << ducked << " dB under the burst, " << open << " dB between bursts";
    }

    // A seek into the middle waits for the mixer's window: nothing is missing afterwards.
    const std::shared_ptr<VideoAudioLiveMixer> mixer = audio().preview().liveMixer();
    model.playback().seek(3.5);
    settle();
    const std::int64_t missing = mixer->diagnostics().missingFrames;
    play(2);
    EXPECT_EQ(mixer->diagnostics().missingFrames, missing);
}

// The file section's "Звук основного видео" box runs this command: the bursts go, the music
// stays, and the box brings the bursts back.
TEST_F(VideoAudioPreviewSoundTest, MutingTheSourcesSoundSilencesItAndKeepsTheClip) {
    openWithMusic();
    const auto levels = [](const std::vector<float>& sound) {
        return std::pair(toneLevel(sound, 440, 0.2, 0.8), musicLevel(sound, 0.2, 0.8));
    };
    const auto [burst, music] = levels(play(1.5));
    ASSERT_GT(burst, -40) << "the source's own sound is heard";

    model.commands().setOriginalAudioMuted(true);
    settle();
    model.transport().scrub(0);
    settle();
    const auto [mutedBurst, mutedMusic] = levels(play(1.5));
    EXPECT_LT(mutedBurst, burst - 40) << "the source's own sound is silent";
    EXPECT_NEAR(mutedMusic, music, 1) << "the added clip sounds as before";

    model.undo();
    settle();
    model.transport().scrub(0);
    settle();
    EXPECT_NEAR(levels(play(1.5)).first, burst, 1);
}

// Frame steps sound the frame's part of the added clips too, mixed by the live mixer, with the
// source's own sound as the item's mix leaves it.
TEST_F(VideoAudioPreviewSoundTest, AFrameStepSoundsTheAddedClipThroughTheLiveMixer) {
    openWithMusic();
    // One frame: 1/30 s from the start of the snippet.
    const double frame = 1.0 / 30;
    const std::vector<float> between = stepFrom(1.5);
    EXPECT_GT(musicLevel(between, 0, frame), -40) << "the music of a frame between bursts";
    const std::vector<float> inBurst = stepFrom(0.5);
    const double burst = toneLevel(inBurst, 440, 0, frame);
    EXPECT_GT(burst, -40) << "the source's burst under the music";
    EXPECT_GT(musicLevel(inBurst, 0, frame), -40);
    EXPECT_LT(toneLevel(between, 440, 0, frame), burst - 25);

    model.commands().setOriginalAudioMuted(true);
    settle();
    const std::vector<float> muted = stepFrom(0.5);
    EXPECT_LT(toneLevel(muted, 440, 0, frame), burst - 25) << "a muted source adds nothing";
    EXPECT_GT(musicLevel(muted, 0, frame), -40);
}

// A change of the mix while a step's seek is still in flight (here: the source muted) stops
// what sounds, but the step still sounds its frame when it lands, through the new mix.
TEST_F(VideoAudioPreviewSoundTest, AStepStillSoundsThroughAMixChangedBeforeItLands) {
    openWithMusic();
    const double frame = 1.0 / 30;
    const double burst = toneLevel(stepFrom(0.5), 440, 0, frame);
    ASSERT_GT(burst, -40);

    model.transport().scrub(0.5);
    const std::size_t heard = snippets->count();
    // The cursor's seek has not landed: the step seeks on from it.
    ASSERT_TRUE(model.playback().isTransportSeeking());
    model.playback().stepFrames(1, true);
    model.commands().setOriginalAudioMuted(true);
    ASSERT_TRUE(model.selectionOriginalAudioMuted);
    ASSERT_TRUE(waitUntil([&] { return snippets->count() == heard + 1; }));
    ASSERT_TRUE(waitUntil([&] { return snippets->samples(heard).size() >= 3200u; }));
    const std::vector<float> muted = snippets->samples(heard);
    EXPECT_LT(toneLevel(muted, 440, 0, frame), burst - 25) << "the step sounds the new mix";
    EXPECT_GT(musicLevel(muted, 0, frame), -40);
}

// A joined export keeps the prepared preview: the files its live mixer reads are as much its
// inputs as the source, so writing the export over one of them is refused and leaves it whole.
TEST_F(VideoAudioPreviewSoundTest, AJoinedExportOntoTheLiveMixersCacheIsRefused) {
    openWithMusic();
    ClipSegment segment;
    segment.name = QStringLiteral("a");
    segment.start = 0.5;
    segment.end = 1.5;
    model.storeSegments(CowVector<ClipSegment>{segment});
    ASSERT_TRUE(model.exporting().canJoinedExport());
    const std::optional<VideoAudioRealtimeMaterials>& materials =
        audio().preview().videoAudioRealtimeMaterials();
    ASSERT_TRUE(materials && !materials->sources.empty());
    // A PCM cache, not the music file the clip names.
    const QString cache = materials->sources.begin()->second.path;
    const auto digest = [&] {
        QFile file(cache);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = digest();

    model.exporting().exportJoinedSegments(cache);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось объединить фрагменты"));
    EXPECT_FALSE(model.isExporting);
    EXPECT_FALSE(model.exporting().exportTask());
    EXPECT_EQ(digest(), before);
    EXPECT_TRUE(audio().preview().liveMixer());
}

} // namespace
} // namespace morvane

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/av/CapturingAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace morvane {
namespace {

using test::waitUntil;

constexpr int rate = 48000;

// 8 s of pictures whose own sound is a 440 Hz tone in bursts: on during [0, 1), [2, 3), …, off
// between them.
QString burstVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("preview-bursts-8s.mp4"),
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=160x120:rate=30:duration=8",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000:duration=8,volume='if(lt(mod(t,2),1),1,0)':"
         "eval=frame",
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-g",
         "30",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-b:a",
         "192k",
         "-shortest"});
}

// 8 s of a 1 kHz tone: the added music.
QString music() {
    return test::MediaFixtures::make(
        QStringLiteral("preview-music-1k-8s.wav"),
        {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8"});
}

// The level of the 1 kHz component of the left channel over [from, to) seconds (Goertzel), so
// that the 440 Hz bursts do not count.
double musicLevel(const std::vector<float>& sound, double from, double to) {
    const std::int64_t first = std::llround(from * rate);
    const std::int64_t count = std::llround((to - from) * rate);
    if (first < 0 || std::size_t(first + count) * 2 > sound.size())
        return -240;
    const double w = 2 * std::numbers::pi * 1000 / rate;
    double s1 = 0, s2 = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
        const double s = double(sound[std::size_t(i) * 2]) + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 20 * std::log10(std::sqrt(power) / double(count) + 1e-12);
}

class VideoAudioPreviewSoundTest : public ::testing::Test {
protected:
    static EditorViewModel::Options options(av::CapturingAudioOutput*& output) {
        EditorViewModel::Options made = test::editorOptions();
        auto capture = std::make_unique<av::CapturingAudioOutput>();
        output = capture.get();
        made.audioOutput = std::move(capture);
        return made;
    }

    VideoAudioEditing& audio() { return model.component<VideoAudioEditing>(); }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        test::runEventsFor(50);
    }

    av::CapturingAudioOutput* output = nullptr;
    EditorViewModel model{options(output)};
};

TEST_F(VideoAudioPreviewSoundTest, AnAddedClipIsHeardDuckedUnderTheSourcesOwnSound) {
    model.openVideo(burstVideo());
    settle();
    model.dialogs.choosePanelFile = [](const EditorDialogs::FilePanel&) {
        return std::optional(music());
    };
    audio().importVideoAudio();
    settle();
    ASSERT_EQ(model.selectionVideoAudioClips->size(), 1u);
    // Ducked under the source's own sound: −12 dB above −35 dB.
    VideoAudioClip clip = model.selectionVideoAudioClips.get()[0];
    clip.ducking.enabled = true;
    audio().updateVideoAudio(clip);
    settle();
    ASSERT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::readyText);
    ASSERT_TRUE(audio().preview().liveMixer());
    EXPECT_FALSE(audio().videoAudioNotice->has_value() &&
                 audio().videoAudioNotice.get() != VideoAudioPreviewPreparation::liveNotice);

    output->clear();
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return output->captured().size() >= 2u * 8 * rate; }));
    model.playback().pauseTransport();
    const std::vector<float> sound = output->captured();
    // The output starts with the sink's lead-in of silence; the music starts at time 0.
    const std::optional<std::int64_t> start = test::firstLoudFrame(sound, 1e-4f);
    ASSERT_TRUE(start);
    const double origin = double(*start) / rate;
    for (double burst : {0.0, 2.0, 4.0}) {
        SCOPED_TRACE(burst);
        // Fully ducked after the attack, fully back before the next burst.
        const double ducked = musicLevel(sound, origin + burst + 0.6, origin + burst + 0.9);
        const double open = musicLevel(sound, origin + burst + 1.75, origin + burst + 1.95);
        EXPECT_NEAR(ducked - open, -12, 1)
            << ducked << " dB under the burst, " << open << " dB between bursts";
    }

    // A seek into the middle waits for the mixer's window: nothing is missing afterwards.
    const std::shared_ptr<VideoAudioLiveMixer> mixer = audio().preview().liveMixer();
    model.playback().seek(3.5);
    settle();
    const std::int64_t missing = mixer->diagnostics().missingFrames;
    output->clear();
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return output->captured().size() >= 2u * rate; }));
    model.playback().pauseTransport();
    EXPECT_EQ(mixer->diagnostics().missingFrames, missing);
}

} // namespace
} // namespace morvane

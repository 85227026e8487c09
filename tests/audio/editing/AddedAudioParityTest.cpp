#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "platform/av/CapturingAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/SoundParity.h"
#include "support/ToneAnalysis.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace morvane {
namespace {

using test::waitUntil;

constexpr int rate = 48000;
constexpr double length = 8;

// 8 s of a steady tone at amplitude 0.25 (float WAV).
QString tone(int frequency) {
    return test::MediaFixtures::make(
        QStringLiteral("parity-tone-%1-8s.wav").arg(frequency),
        {"-f", "lavfi", "-i",
         QStringLiteral("aevalsrc=0.25*sin(2*PI*%1*t):s=48000:d=8").arg(frequency), "-c:a",
         "pcm_f32le"});
}

// 8 s of a 1 kHz voice that speaks during [0.5, 2) and [4.5, 6).
QString voice() {
    return test::MediaFixtures::make(
        QStringLiteral("parity-voice-8s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc='0.4*sin(2*PI*1000*t)*between(mod(t,4),0.5,2)':s=48000:d=8",
         "-c:a", "pcm_f32le"});
}

double toneLevel(const std::vector<float>& sound, double frequency, double from, double to) {
    return test::toneLevel(sound, rate, frequency, from, to);
}

// The RMS level, dBFS, of the first channel over [from, to) seconds.
double rms(const std::vector<float>& sound, double from, double to) {
    const std::int64_t first = std::llround(from * rate);
    const std::int64_t last = std::llround(to * rate);
    double power = 0;
    for (std::int64_t i = first; i < last && std::size_t(i) * 2 < sound.size(); ++i)
        power += double(sound[std::size_t(i) * 2]) * sound[std::size_t(i) * 2];
    return 10 * std::log10(power / double(std::max<std::int64_t>(last - first, 1)) + 1e-24);
}

class AddedAudioParityTest : public ::testing::Test {
protected:
    static EditorViewModel::Options options(av::CapturingAudioOutput*& output) {
        EditorViewModel::Options made = test::editorOptions();
        auto capture = std::make_unique<av::CapturingAudioOutput>();
        output = capture.get();
        made.audioOutput = std::move(capture);
        return made;
    }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model.openVideo(test::MediaFixtures::speechBursts(0.5));
        settle();
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 60000));
        test::runEventsFor(50);
    }

    // Imports the file at the playhead (0) and returns the new clip.
    VideoAudioClip imported(const QString& file) {
        model.dialogs.choosePanelFile = [file](const EditorDialogs::FilePanel&) {
            return std::optional(file);
        };
        audio().importVideoAudio();
        settle();
        EXPECT_FALSE(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).empty());
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).empty()
                   ? VideoAudioClip()
                   : model.selectionValue(FeatureTable::entry<VideoAudioClip>()).back();
    }

    void update(const VideoAudioClip& clip) {
        audio().updateVideoAudio(clip);
        settle();
    }

    // What the player plays from the start at `rate`, `seconds` of it, from its first sound on.
    std::vector<float> previewed(double seconds, float speed = 1) {
        EXPECT_TRUE(waitUntil(
            [&] { return model.operationText.get() == VideoAudioPreviewPreparation::readyText; },
            60000));
        settle();
        EXPECT_TRUE(audio().preview().liveMixer());
        model.playback().setPlaybackRate(speed);
        model.playback().seek(0);
        settle();
        output->clear();
        model.playback().togglePlaybackFromCursor();
        const std::size_t wanted = std::size_t((seconds + 0.5) * rate * 2);
        EXPECT_TRUE(waitUntil([&] { return output->captured().size() >= wanted; }, 60000));
        model.playback().pauseTransport();
        std::vector<float> sound = output->captured();
        // The sink starts with a lead-in of silence.
        const std::int64_t start = test::firstLoudFrame(sound, 1e-4f).value_or(0);
        sound.erase(sound.begin(), sound.begin() + std::ptrdiff_t(start * 2));
        return sound;
    }

    // The whole video exported with the selection's sound, decoded.
    std::vector<float> exported() {
        const QString output = folder.filePath(QStringLiteral("parity.mp4"));
        model.updateIn(0);
        model.updateOut(length);
        EXPECT_TRUE(model.exporting().canExport());
        model.exporting().exportSelection(output);
        EXPECT_TRUE(waitUntil([&] { return !model.isExporting && !model.exporting().exportTask(); },
                              120000));
        EXPECT_FALSE(model.alert->has_value());
        return test::decodedSound(output, 2, rate);
    }

    // Previewed and exported sound agree within 1 dB at every 0.25 s where either is audible.
    void expectParity(const std::vector<float>& preview, const std::vector<float>& file) {
        const std::vector<test::SoundParity::Point> points =
            test::SoundParity::levels(preview, file);
        EXPECT_GT(points.size(), 20u);
        double worst = 0;
        for (const test::SoundParity::Point& point : points) {
            worst = std::max(worst, std::abs(point.first - point.second));
            EXPECT_NEAR(point.first, point.second, 1.0) << "at " << point.time << " s";
        }
        std::printf("parity: %zu points, largest difference %.2f dB\n", points.size(), worst);
    }

    QTemporaryDir folder;
    av::CapturingAudioOutput* output = nullptr;
    EditorViewModel model{options(output)};
};

TEST_F(AddedAudioParityTest, TwoClipsWithTheirGainsOverTheSourcesSound) {
    VideoAudioClip first = imported(tone(1000));
    first.gain = 0.5;
    update(first);
    VideoAudioClip second = imported(tone(660));
    second.gain = 1.5;
    update(second);
    const std::vector<float> preview = previewed(length);
    const std::vector<float> file = exported();
    expectParity(preview, file);
    // Each clip at its own gain: 1.5 / 0.5 is 9.5 dB.
    EXPECT_NEAR(toneLevel(file, 660, 3.0, 4.0) - toneLevel(file, 1000, 3.0, 4.0), 9.54, 0.5);
}

TEST_F(AddedAudioParityTest, MusicDuckedUnderTheSourcesSpeech) {
    VideoAudioClip music = imported(tone(1000));
    music.ducking.enabled = true;
    update(music);
    // The points every 0.25 s fall into attacks and releases as well as steady stretches.
    expectParity(previewed(length), exported());
}

TEST_F(AddedAudioParityTest, ThePrimarySoundtrackDuckedUnderAnAddedVoice) {
    const VideoAudioClip speaker = imported(voice());
    std::optional<VideoAudioClip> primary = audio().primaryAudioControlClip();
    ASSERT_TRUE(primary.has_value());
    primary->ducking.enabled = true;
    primary->ducking.source = VideoAudioDuckingSource::audioClip(speaker.id);
    update(*primary);
    ASSERT_TRUE(model.selectionValue(FeatureTable::entry<VideoAudioDucking>()).has_value());
    expectParity(previewed(length), exported());
}

TEST_F(AddedAudioParityTest, AtDoubleSpeedTheClipKeepsItsPitch) {
    imported(tone(1000));
    const std::vector<float> preview = previewed(length / 2, 2);
    const auto frames = std::int64_t(preview.size() / 2);
    EXPECT_NEAR(test::dominantFrequency(preview, rate, frames / 4, frames / 2), 1000, 15);
}

// The time-stretched clip played at twice the speed keeps the level it is exported with (a
// stretcher that reads a clean tone's rounding noise as onsets and resets its phases plays it
// about 1 dB quieter).
TEST_F(AddedAudioParityTest, AtDoubleSpeedThePreviewedClipIsAsLoudAsTheExport) {
    imported(tone(1000));
    const std::vector<float> preview = previewed(length / 2, 2);
    const std::vector<float> file = exported();
    // Between the source's bursts only the clip sounds (timeline 1–2 s and 3–4 s, played at
    // 0.5–1 s and 1.5–2 s).
    for (const double at : {1.5, 3.5})
        EXPECT_NEAR(rms(preview, at / 2 - 0.2, at / 2 + 0.2), rms(file, at - 0.4, at + 0.4), 1)
            << at;
}

} // namespace
} // namespace morvane

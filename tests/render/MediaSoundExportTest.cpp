/*
 * Exports a six-second clip with another video laid over it and measures, by tone, what is heard
 * in the written file. The base sounds at 440 Hz, the inserted video at 1 kHz and the music at 2
 * kHz, so the mixed track can be taken apart again by frequency. SetUp fills one overlay; the
 * tests alter it or a copy, pass it to exported(), and compare tone levels between stretches of
 * time or between two exports. exported() waits for the export to end before it probes and decodes
 * the file.
 */
#include "render/FragmentExporter.h"

#include "editor/assembly/StandardExportStages.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr int rate = 48000;

// 6 s of testsrc2 with a 440 Hz tone at amplitude 0.25.
QString base() {
    // Mapping the picture first and the sound second makes the sound stream 1, the index that
    // exported() puts in its request.
    return MediaFixtures::make(
        QStringLiteral("media-sound-base-6s.mp4"),
        {"-f",   "lavfi",   "-i",      "testsrc2=s=320x240:r=30:d=6",
         "-f",   "lavfi",   "-i",      "aevalsrc=0.25*sin(2*PI*440*t):s=48000:d=6",
         "-map", "0:v",     "-map",    "1:a",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-c:a", "aac",     "-b:a",    "192k"});
}

// 8 s of pictures with a 1 kHz stereo tone at amplitude 0.5.
QString insertedVideo() {
    return MediaFixtures::make(QStringLiteral("media-sound-inserted-1k-8s.mkv"),
                               {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=8", "-f", "lavfi",
                                "-i",
                                "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=8",
                                "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_f32le"});
}

// 6 s of a 2 kHz stereo tone at amplitude 0.3.
QString music() {
    return MediaFixtures::make(QStringLiteral("media-sound-music-2k-6s.wav"),
                               {"-f", "lavfi", "-i",
                                "aevalsrc=0.3*sin(2*PI*2000*t)|0.3*sin(2*PI*2000*t):s=48000:d=6",
                                "-c:a", "pcm_f32le"});
}

class MediaSoundExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const MediaTools tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        overlay.id = QUuid::createUuid();
        overlay.name = QStringLiteral("Вставка");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = insertedVideo();
        overlay.sourceDuration = 8;
        overlay.sourceWidth = 160;
        overlay.sourceHeight = 120;
        overlay.sourceOffset = 1;
        overlay.start = 1;
        overlay.end = 4;
        // The inserted tone's amplitude of 0.5 at this gain becomes 0.25: about -12 dB at its peak
        // or -15 dB RMS, both above the -20 that the tests ask for.
        overlay.audioGain = 0.5;
    }

    // The sound of the whole 6 s base with `media` over it, as the export writes it.
    std::vector<float> exported(const QString& name, std::vector<VideoMediaOverlay> media,
                                std::vector<VideoAudioClip> clips = {}, bool audioOnly = true) {
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.mediaAudio = standardMediaAudio();
        // The dereference relies on SetUp, which stops the test unless the tools are complete.
        r.executable = *ToolLocator::locateMediaTools().ffmpeg;
        r.input = base();
        r.output = folder.filePath(name);
        r.startTime = 0;
        r.duration = 6;
        r.sourceDuration = 6;
        r.audioOnly = audioOnly;
        r.mode = ExportMode::precise;
        r.sourceWidth = 320;
        r.sourceHeight = 240;
        r.audioStreamIndex = 1;
        r.videoMedia = std::move(media);
        r.audioClips = std::move(clips);
        waitForTask(FragmentExporter::exportFragment(r, token));
        // The lists are compared in order, so a file with pictures must hold its video stream
        // before its audio.
        const QStringList streams =
            audioOnly ? QStringList{QStringLiteral("audio")}
                      : QStringList{QStringLiteral("video"), QStringLiteral("audio")};
        EXPECT_EQ(streamTypes(probe(r.output)), streams);
        return decodedSound(r.output, 2, rate);
    }

    // Members are built in this order and destroyed in reverse, so this one exists before the
    // temporary directory is made and outlives it.
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    VideoMediaOverlay overlay;
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_F(MediaSoundExportTest, AnInsertedVideoIsHeardAtItsGainWhileItIsOnTheTimeline) {
    const std::vector<float> half = exported(QStringLiteral("half.m4a"), {overlay});
    // The overlay lies at 1–4 s; measuring 0.2 s inside both ends keeps its edges out of the level
    // that the later checks are held against.
    const double inside = toneEnergy(half, rate, 1000, 1.2, 3.8);
    EXPECT_GT(inside, -20);
    EXPECT_LT(toneEnergy(half, rate, 1000, 0, 0.9), inside - 50) << "before the overlay";
    EXPECT_LT(toneEnergy(half, rate, 1000, 4.1, 6), inside - 50) << "after the overlay";
    EXPECT_NEAR(toneEnergy(half, rate, 440, 0.2, 5.8), toneEnergy(half, rate, 440, 1.2, 3.8), 1)
        << "the base's own sound goes on under it";

    VideoMediaOverlay full = overlay;
    full.audioGain.reset();
    const std::vector<float> whole = exported(QStringLiteral("whole.m4a"), {full});
    // Without a gain the tone is expected at full level: going from 0.5 to 1 is 20·log10(2), about
    // 6.02 dB.
    EXPECT_NEAR(toneEnergy(whole, rate, 1000, 1.2, 3.8) - inside, 6.0, 0.5);

    VideoMediaOverlay muted = overlay;
    muted.muted = true;
    const std::vector<float> silent = exported(QStringLiteral("muted.m4a"), {muted});
    EXPECT_LT(toneEnergy(silent, rate, 1000, 1.2, 3.8), inside - 50);
}

// With its picture drawn over the frame, the inserted video is heard in the file as well.
TEST_F(MediaSoundExportTest, AFragmentWithPicturesCarriesTheInsertedVideosSound) {
    overlay.centerX = 0.7;
    overlay.centerY = 0.6;
    overlay.width = 0.4;
    // The last argument turns audioOnly off, so the export must write a video stream as well, and
    // exported() checks for both.
    const std::vector<float> sound = exported(QStringLiteral("picture.mp4"), {overlay}, {}, false);
    const double inside = toneEnergy(sound, rate, 1000, 1.2, 3.8);
    EXPECT_GT(inside, -20);
    EXPECT_LT(toneEnergy(sound, rate, 1000, 0, 0.9), inside - 50) << "before the overlay";
    EXPECT_LT(toneEnergy(sound, rate, 1000, 4.1, 6), inside - 50) << "after the overlay";
    EXPECT_GT(toneEnergy(sound, rate, 440, 0.2, 5.8), -30) << "the base's own sound";
}

TEST_F(MediaSoundExportTest, AMutedInsertedVideoDucksTheClipThatListensToIt) {
    // Muting must silence the overlay in the mix yet leave its sound able to drive the ducking, so
    // the test looks for both effects.
    overlay.muted = true;
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = music();
    clip.sourceDuration = 6;
    clip.start = 0;
    clip.end = 6;
    // The baseline has the same overlay and clip with ducking left as it was. The clip is copied
    // into the list, so the changes below affect the second export alone.
    const std::vector<float> plain = exported(QStringLiteral("plain.m4a"), {overlay}, {clip});
    clip.ducking.enabled = true;
    clip.ducking.source = VideoAudioDuckingSource::audioClip(overlay.id);
    const std::vector<float> ducked = exported(QStringLiteral("ducked.m4a"), {overlay}, {clip});

    const auto change = [&](double from, double to) {
        return toneEnergy(ducked, rate, 2000, from, to) - toneEnergy(plain, rate, 2000, from, to);
    };
    // The clip keeps its default attenuation, which is compared with its sign. The range starts
    // 0.6 s after the overlay begins and stops 0.4 s before it ends, leaving the level time to
    // settle; the last range likewise waits 0.8 s after the overlay's end.
    EXPECT_NEAR(change(1.6, 3.6), clip.ducking.attenuationDB, 1);
    EXPECT_NEAR(change(0, 0.9), 0, 1);
    EXPECT_NEAR(change(4.8, 6), 0, 1);
    EXPECT_LT(toneEnergy(ducked, rate, 1000, 1.2, 3.8), -60) << "the muted video is not heard";
}

} // namespace

/*
 * Checks how the sound of a single video frame is cut out, packed and played. A request names
 * either a file with an audio ordinal or a composition with an optional mix; cueOf runs it to the
 * end, and the tests compare span, peak and frequency with a 1000 Hz tone. Two tests call the
 * frame arithmetic directly, without asking for a cue. The last one takes a hand-written cue
 * through waveData into a player whose output records the samples it gets.
 */
#include "playback/editing/FrameAudioPlayer.h"
#include "playback/editing/VideoFrameAudioPreview.h"

#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

using Request = VideoFrameAudioPreview::Request;

Request standardRequest(double position) {
    Request request;
    request.path = test::MediaFixtures::standard();
    request.audioOrdinal = 0;
    request.position = position;
    return request;
}

// Each call makes its own preview object, so nothing that object keeps can answer a later request.
// An empty optional means no cue.
std::optional<VideoFrameAudioPreview::Cue> cueOf(Request request) {
    return test::waitForTask(VideoFrameAudioPreview::cue(std::make_shared<VideoFrameAudioPreview>(),
                                                         std::move(request)));
}

double peak(const std::vector<float>& samples) {
    float result = 0;
    for (const float sample : samples)
        result = std::max(result, std::abs(sample));
    return result;
}

TEST(FrameAudioTest, TheCueOfAToneFrameHasTheFramesLengthAndTheTonesLevel) {
    // 30 fps: the frame shown at 1.01 s is the one from 1.0 s to 1.0333 s.
    const auto cue = cueOf(standardRequest(1.01));
    ASSERT_TRUE(cue.has_value());
    // Positions count audio frames at 48 kHz: 1.0 s * 48000 = 48000 and 1.0333 s * 48000 = 49600,
    // end excluded. Two interleaved channels of 1600 give the 3200 floats.
    EXPECT_EQ(cue->first, 48000);
    EXPECT_EQ(cue->end, 49600);
    ASSERT_EQ(cue->samples.size(), 3200u);
    // lavfi's sine has an amplitude of 1/8; AAC keeps it within a few percent.
    EXPECT_NEAR(peak(cue->samples), 0.125, 0.01);
    EXPECT_NEAR(test::dominantFrequency(cue->samples, 48000, 0, 1600), 1000, 5);
}

TEST(FrameAudioTest, NoCueOutsideTheFileWithoutATrackOrForSilence) {
    EXPECT_FALSE(cueOf(standardRequest(-0.1)));
    EXPECT_FALSE(cueOf(standardRequest(std::nan(""))));
    EXPECT_FALSE(cueOf(standardRequest(3.2)));
    Request noTrack = standardRequest(1.0);
    noTrack.audioOrdinal.reset();
    EXPECT_FALSE(cueOf(noTrack));
    noTrack.audioOrdinal = 3;
    EXPECT_FALSE(cueOf(noTrack));
    Request silent = standardRequest(1.0);
    // PCM stores the generated zeros unchanged, so here the track exists and the position lies
    // inside it; it is the missing level alone that leaves no cue.
    silent.path = test::MediaFixtures::make(
        "silent-frame-audio.mp4",
        {"-f",      "lavfi",     "-i",       "testsrc2=size=160x120:rate=30:duration=1",
         "-f",      "lavfi",     "-i",       "anullsrc=r=48000:cl=stereo",
         "-t",      "1",         "-c:v",     "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p",
         "-c:a",    "pcm_s16le", "-f",       "mov"});
    silent.position = 0.5;
    EXPECT_FALSE(cueOf(silent));
}

TEST(FrameAudioTest, ACompositionsFrameSoundsItsTracksThroughItsMix) {
    using av::MediaTime::ticks;
    const QString file = test::MediaFixtures::standard();
    const av::MediaAsset asset = av::MediaAsset::open(file);
    const int video = asset.firstVideoTrack()->id;
    const int sound = asset.tracks(av::MediaType::audio).at(0).id;
    // The picture from 0; the sound of the file's second second, from 0 to 1 s.
    av::Composition composition;
    composition.addTrack(av::MediaType::video, video);
    composition.insertTimeRange(video, file, video, {0, ticks(3)}, 0);
    composition.addTrack(av::MediaType::audio, sound);
    composition.insertTimeRange(sound, file, sound, {ticks(1), ticks(1)}, 0);
    Request request;
    request.composition = composition;
    request.position = 0.51;
    // The span follows this duration: 0.51 * 30 = 15.3 selects frame 15, from 0.5 s to 0.5333 s,
    // or samples 24000 to 25600.
    request.fixedFrameDuration = 1.0 / 30;
    const auto cue = cueOf(request);
    ASSERT_TRUE(cue.has_value());
    EXPECT_EQ(cue->first, 24000);
    EXPECT_EQ(cue->end, 25600);
    EXPECT_NEAR(peak(cue->samples), 0.125, 0.01);
    EXPECT_NEAR(test::dominantFrequency(cue->samples, 48000, 0, 1600), 1000, 5);
    // Past the sound's end only the picture plays: silence.
    request.position = 1.5;
    EXPECT_FALSE(cueOf(request));
    // A track the mix silences adds nothing.
    av::AudioMix mix;
    mix.setVolume(sound, 0, 0);
    request.mix = mix;
    request.position = 0.51;
    EXPECT_FALSE(cueOf(request));
}

TEST(FrameAudioTest, AFixedGridDecidesTheSpanWhenGiven) {
    // 1.0334 * 30 = 31.002, just past the start of frame 31, so the span must not begin at frame
    // 30.
    Request request = standardRequest(1.0334);
    request.fixedFrameDuration = 1.0 / 30;
    const auto range = VideoFrameAudioPreview::frameRange(request, 3.0);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->first, 31.0 / 30, 1e-9);
    EXPECT_NEAR(range->second, 32.0 / 30, 1e-9);
    // Without timing, the fallback grid from the track's start.
    request.fixedFrameDuration.reset();
    request.path = test::MediaFixtures::variableFrameRate();
    request.position = 0.5; // inside the long frame from 0.3 s to 0.7 s
    // A span of 0.4 s cannot come from a grid of 1/30 s, so the fixed duration had to be cleared
    // first.
    const auto longFrame = VideoFrameAudioPreview::frameRange(request, 3.0);
    ASSERT_TRUE(longFrame);
    EXPECT_NEAR(longFrame->first, 0.3, 1e-3);
    EXPECT_NEAR(longFrame->second, 0.7, 1e-3);
}

TEST(FrameAudioTest, FixedFrameSnapsWithinEpsilonAndNeverGoesBeforeZero) {
    // 0.999999 * 30 = 29.99997 counts as frame 30, and one step on gives 31 / 30. Plain rounding
    // down would end a frame too early.
    EXPECT_NEAR(VideoFrameAudioPreview::fixedFrame(0.999999, 1, 1.0 / 30), 31.0 / 30, 1e-12);
    // Frame 3 moved by -5 would be frame -2, which is held at 0. Without a frame duration there is
    // no grid, and the position comes back unchanged.
    EXPECT_EQ(VideoFrameAudioPreview::fixedFrame(0.1, -5, 1.0 / 30), 0);
    EXPECT_EQ(VideoFrameAudioPreview::fixedFrame(0.5, 1, 0), 0.5);
    EXPECT_TRUE(std::isnan(VideoFrameAudioPreview::fixedFrame(std::nan(""), 1, 0.1)));
}

TEST(FrameAudioTest, TheWaveDataHasTheFloatStereoHeaderAndPlaysBack) {
    const VideoFrameAudioPreview::Cue cue{0, 2, {0.5f, -0.5f, 0.25f, 1.0f}};
    const QByteArray wave = cue.waveData();
    // A header of 44 bytes and four floats of 4 bytes. The RIFF size leaves out its own first
    // eight bytes: 60 - 8 = 52.
    ASSERT_EQ(wave.size(), 60);
    EXPECT_EQ(wave.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(wave.constData() + 4), 52u);
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    // Format 3 is IEEE float; the byte rate below is 48000 * 2 channels * 4 bytes = 384000.
    EXPECT_EQ(qFromLittleEndian<quint16>(wave.constData() + 20), 3);
    EXPECT_EQ(qFromLittleEndian<quint32>(wave.constData() + 28), 384000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wave.constData() + 40), 16u);
    EXPECT_EQ(qFromLittleEndian<float>(wave.constData() + 56), 1.0f);

    auto output = std::make_unique<av::CapturingAudioOutput>();
    // The player takes over the output, so this pointer is the way to its recording and must not
    // be used after the player is gone.
    av::CapturingAudioOutput* heard = output.get();
    auto player = FrameAudioPlayer::fromWaveData(wave, std::move(output));
    ASSERT_TRUE(player);
    player->setVolume(0.5f);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(test::waitUntil([&] { return heard->captured().size() >= 8; }));
    const std::vector<float> played = heard->captured();
    EXPECT_EQ(std::vector<float>(played.begin(), played.begin() + 4),
              (std::vector<float>{0.25f, -0.25f, 0.125f, 0.5f}));
    // The header still announces 16 bytes of samples, but 50 - 44 leaves 6, so no player is made.
    EXPECT_FALSE(FrameAudioPlayer::fromWaveData(wave.left(50),
                                                std::make_unique<av::CapturingAudioOutput>()));
}

} // namespace
} // namespace morvane

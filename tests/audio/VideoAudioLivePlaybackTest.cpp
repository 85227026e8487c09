/*
 * Plays a silent video together with tone clips through the player and measures the sound that
 * comes out. liveItem prepares the composition and gives the live mixer's source to a player item;
 * Playing runs that item in a player and captures its output. The tests then check level, pitch,
 * reaction time and missing frames, and the last one plays through a sound server. Captured sound
 * is interleaved stereo at 48,000 frames a second, and positions are counted in frames, so a
 * frame's first sample is at twice its number. The Prepared value must outlive playback, because
 * it holds the mixer that keeps mixing new windows.
 */
#include "LiveMixerFixtures.h"
#include "audio/VideoAudioPreview.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "support/AwaitTask.h"
#include "support/DevicePlayback.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using namespace test;

// testsrc2 pictures without sound.
QString silentPicture(int seconds) {
    // The length is part of the file name, so pictures of different lengths do not stand in for
    // one another. A key frame every 30 frames, one a second, keeps seeks short.
    return MediaFixtures::make(
        QStringLiteral("live-mixer-picture-%1s.mp4").arg(seconds),
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=160x120:rate=30:duration=%1").arg(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"});
}

// The RMS of a sine of amplitude 0.5, 0.5 / √2. A tone clip at gain 1 measures 0 dB against it.
constexpr double toneLevel = 0.35355;

// Measures the first channel alone. `first` and `count` are frames; the range must lie inside the
// sound and `count` must be above 0.
double rms(const std::vector<float>& sound, std::int64_t first, std::int64_t count) {
    double sum = 0;
    for (std::int64_t i = first; i < first + count; ++i)
        sum += double(sound[std::size_t(i) * 2]) * sound[std::size_t(i) * 2];
    return std::sqrt(sum / double(count));
}

// The floor of 1e-6 turns silence into -120 dB instead of minus infinity.
double decibels(double level) {
    return 20 * std::log10(std::max(level, 1e-6));
}

// A tone clip, its source file present as the composition checks it.
void addToneClip(LiveProject& project, int n, double start, double end, double gain) {
    // The reference reaches the clip held by the project, so the gain set through it is the one
    // prepared later. Opening the source for writing creates an empty file, which is enough
    // because the tone comes from the prepared file.
    VideoAudioClip& clip = project.add(clipID(n), start, end, end - start, tone);
    clip.gain = gain;
    QFile source(clip.sourcePath);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
}

// `prepared` is an output: the caller keeps it, and with it the mixer, for as long as the item
// plays.
std::shared_ptr<av::PlayerItem> liveItem(const QString& video, const LiveProject& project,
                                         VideoAudioPreview::Prepared& prepared) {
    prepared = waitForTask(VideoAudioPreview::prepareRealtime(video, std::nullopt, project.clips,
                                                              project.materials, 0));
    auto item = av::PlayerItem::forComposition(
        prepared.asset, {}, VideoAudioPreview::audioMix(prepared, project.clips));
    // The clips have no tracks in the live composition, so without this source the item would be
    // silent.
    item->setTimelineAudioSource(prepared.timelineAudioSource());
    return item;
}

struct Playing {
    // With a plain NullAudioOutput the cast gives null, and play() then returns no sound.
    explicit Playing(
        std::shared_ptr<av::PlayerItem> played,
        std::unique_ptr<av::NullAudioOutput> output = std::make_unique<av::CapturingAudioOutput>())
        : capture(dynamic_cast<av::CapturingAudioOutput*>(output.get())), player(std::move(output)),
          item(std::move(played)) {
        player.replaceCurrentItem(item);
        // A failed item also ends this wait, so the status is checked afterwards.
        EXPECT_TRUE(waitUntil([&] {
            return item->status() != av::PlayerItem::Status::unknown &&
                   !player.currentImage().isNull() && !player.isSeeking();
        }));
        EXPECT_EQ(item->status(), av::PlayerItem::Status::readyToPlay)
            << item->errorText().toStdString();
    }
    // Takes the item out while the player and its output still exist.
    ~Playing() { player.replaceCurrentItem(nullptr); }

    // Plays from `from` at `rate` until the clock passes `until`; the sound heard meanwhile.
    std::vector<float> play(double from, double until, double rate = 1) {
        // The seek has to finish and the capture has to be emptied before the rate is set;
        // otherwise sound from an earlier run would be counted.
        player.seek(from);
        EXPECT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
        if (capture)
            capture->clear();
        player.setRate(rate);
        // The clock is polled, so playback can run a little past `until` and the sound can be
        // slightly longer than asked for.
        EXPECT_TRUE(waitUntil([&] { return player.currentTime() >= until; }));
        player.pause();
        return capture ? capture->captured() : std::vector<float>();
    }

    // Must stay declared before `player`: members are initialised in this order, and once the
    // player has taken the output, output.get() would give null.
    av::CapturingAudioOutput* capture;
    av::Player player;
    std::shared_ptr<av::PlayerItem> item;
};

// The 50 ms levels (dB) of the two seconds of a clip heard from its first loud frame, without
// the first and last block.
std::vector<double> clipLevels(const std::vector<float>& sound, std::int64_t first) {
    // 50 ms are 2,400 frames, so two seconds hold 40 blocks; leaving out the first and last gives
    // 38. The edge blocks may hold some of the silence around the clip.
    std::vector<double> levels;
    for (std::int64_t block = first + 2400; block + 2400 <= first + 2 * 48000 - 2400; block += 2400)
        levels.push_back(decibels(rms(sound, block, 2400) / toneLevel));
    return levels;
}

TEST(VideoAudioLivePlayback, AClipIsHeardAtItsGainAsThePerClipCompositionPlaysIt) {
    const QString video = silentPicture(5);
    LiveProject project;
    addToneClip(project, 1, 1, 3, 0.5);

    VideoAudioPreview::Prepared live;
    std::vector<float> heard;
    {
        // The scope ends the live playback before the reference player is created.
        Playing playing(liveItem(video, project, live));
        EXPECT_TRUE(live.importedTrackIDs().empty());
        EXPECT_FALSE(live.originalAudioTrackID);
        heard = playing.play(0, 4);
    }
    // If nothing is loud, 0 takes the place of the position and the next check fails. The clip
    // starts at 1 s, so a real position is above 0.
    const std::int64_t first = firstLoudFrame(heard, 0.05f).value_or(0);
    ASSERT_GT(first, 0);
    // 6 dB below the file inside the clip, silence around it.
    const std::vector<double> levels = clipLevels(heard, first);
    ASSERT_EQ(levels.size(), 38u);
    for (const double level : levels)
        EXPECT_NEAR(level, decibels(0.5), 0.1);
    // A sine needs a few frames to climb to 0.05, so the clip can begin slightly before `first`;
    // the 8 frames allow for that here and at the end.
    for (std::int64_t i = 0; i < first - 8; ++i)
        ASSERT_EQ(heard[std::size_t(i) * 2], 0.0f) << i;
    for (std::size_t i = std::size_t(first + 2 * 48000 + 8) * 2; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0.0f) << i / 2;

    // The same clip as a track of its own that plays its prepared file at the clip's gain.
    const VideoAudioPreparedClip prepared{project.clips[0], project.pcmPath(clipID(1)), "key-0"};
    VideoAudioPreview::Prepared offline =
        waitForTask(VideoAudioPreview::prepare(video, std::nullopt, project.clips, {prepared}));
    ASSERT_EQ(offline.audioTrackIDs.size(), 1u);
    EXPECT_EQ(offline.importedTrackIDs(), std::set<int>{offline.audioTrackIDs.at(clipID(1))});
    // The reference gets its gain of 0.5 from the track's volume in the player's mix, while the
    // live mixer applies it to the samples itself.
    av::AudioMix gains;
    gains.setVolume(offline.audioTrackIDs.at(clipID(1)), 0.5f, 0);
    Playing reference(av::PlayerItem::forComposition(offline.asset, {}, gains));
    const std::vector<float> offlineSound = reference.play(0, 4);
    const std::vector<double> offlineLevels =
        clipLevels(offlineSound, firstLoudFrame(offlineSound, 0.05f).value_or(0));
    ASSERT_EQ(offlineLevels.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], offlineLevels[i], 0.1) << i;
}

TEST(VideoAudioLivePlayback, AtDoubleRateTheClipKeepsItsPitch) {
    const QString video = silentPicture(5);
    LiveProject project;
    addToneClip(project, 1, 0.5, 4.5, 1);
    VideoAudioPreview::Prepared live;
    Playing playing(liveItem(video, project, live));
    std::vector<double> levels;
    for (const double rate : {1.0, 2.0}) {
        const std::vector<float> sound = playing.play(1, 3, rate);
        const std::int64_t first = firstLoudFrame(sound, 0.05f).value_or(0);
        const std::int64_t length = std::int64_t(sound.size() / 2) - first;
        // Two seconds of timeline should give about 96,000 frames at rate 1 and 48,000 at rate 2;
        // at least 90% of that must be heard.
        ASSERT_GT(double(length), 2.0 / rate * 48000 * 0.9) << rate;
        // The middle half is measured, away from the start and the pause. Speeding up without
        // keeping the pitch would give 2,000 Hz here.
        EXPECT_NEAR(dominantFrequency(sound, 48000, first + length / 4, length / 2), 1000, 15)
            << rate;
        levels.push_back(decibels(rms(sound, first + length / 4, length / 2)));
    }
    // The stretcher takes about 1.2 dB off a steady tone at 2×.
    EXPECT_NEAR(levels[1], levels[0], 2);
}

TEST(VideoAudioLivePlayback, AGainSetToZeroWhilePlayingIsHeardWithinSixTenthsOfASecond) {
    const QString video = silentPicture(5);
    LiveProject project;
    addToneClip(project, 1, 0, 5, 1);
    VideoAudioPreview::Prepared live;
    Playing playing(liveItem(video, project, live));
    // Done step by step instead of with play(), which pauses at the end, because the gain has to
    // change while the sound is running.
    playing.player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return !playing.player.isSeeking(); }));
    playing.capture->clear();
    playing.player.setRate(1);
    ASSERT_TRUE(waitUntil([&] { return playing.player.currentTime() >= 1.5; }));
    // Taken before the update, so the measured delay includes the update itself and the mixing of
    // the new window.
    const std::int64_t mark = std::int64_t(playing.capture->captured().size() / 2);
    std::vector<VideoAudioClip> clips = project.clips;
    clips[0].gain = 0;
    ASSERT_TRUE(live.liveMixer->update(clips, playing.player.currentTime()));
    ASSERT_TRUE(waitUntil([&] { return playing.player.currentTime() >= 3; }));
    playing.player.pause();
    const std::vector<float> sound = playing.capture->captured();
    // The 200 ms before the change serve as the reference level.
    const double before = rms(sound, mark - 9600, 9600);
    EXPECT_NEAR(decibels(before / toneLevel), 0, 0.1);
    std::optional<std::int64_t> quiet;
    // Blocks of 240 frames are 5 ms, five whole periods of the 1,000 Hz tone, so the level does
    // not swing with the phase. The first block 40 dB down, a hundredth of the level, counts as
    // quiet.
    for (std::int64_t block = mark; block + 240 <= std::int64_t(sound.size() / 2); block += 240)
        if (decibels(rms(sound, block, 240)) <= decibels(before) - 40) {
            quiet = block - mark;
            break;
        }
    ASSERT_TRUE(quiet);
    EXPECT_LE(*quiet, std::int64_t(0.6 * 48000));
}

TEST(VideoAudioLivePlayback, TwentySecondsOfEightClipsAndASeekMissNoFrame) {
    const QString video = silentPicture(21);
    LiveProject project;
    // Each clip overlaps the next by 1.8 s, and the last runs from 15.4 to 19.4 s, so the mix
    // changes throughout the playback.
    for (int i = 0; i < 8; ++i)
        addToneClip(project, i, i * 2.2, i * 2.2 + 4, 0.3);
    VideoAudioPreview::Prepared live;
    Playing playing(liveItem(video, project, live), std::make_unique<av::NullAudioOutput>());
    playing.play(0, 20);
    VideoAudioLiveMixer::Diagnostics diagnostics = live.liveMixer->diagnostics();
    EXPECT_GT(diagnostics.renderedFrames, 19 * 48000);
    EXPECT_EQ(diagnostics.missingFrames, 0);
    // A window lasts 5 s, is replaced about 1 s before its end, and the next begins 0.5 s before
    // the playhead. Windows thus advance by about 3.5 s, and 20 s need about six.
    EXPECT_GE(diagnostics.windowsMixed, 5u);

    // Playback has left the window near 20 s, so the one around 8 s is mixed before the seek;
    // otherwise the first blocks could count as missing. The counter is not reset, so 0 afterwards
    // covers both runs.
    waitForTask(live.liveMixer->prefetch(8));
    playing.play(8, 10);
    diagnostics = live.liveMixer->diagnostics();
    EXPECT_EQ(diagnostics.missingFrames, 0);
}

// Music of the live mixer through the real device output of a private sound server: the
// playhead keeps the wall clock's pace and the music reaches the server all along.
class VideoAudioLivePlaybackOnServer
    : public ::testing::TestWithParam<test::PrivateSoundServer::Kind> {};

TEST_P(VideoAudioLivePlaybackOnServer, MusicPlaysTenSecondsWithTheWallClockAndIsHeard) {
    const auto server = test::DevicePlayback::serve(GetParam());
    // The server is declared before the player and so outlives it. A machine that cannot run this
    // kind skips the test.
    if (!server)
        GTEST_SKIP() << test::PrivateSoundServer::name(GetParam()) << " cannot run here";
    const QString video = silentPicture(14);
    LiveProject project;
    // The clip and the picture outlast the 10 s played, so the end of the material cannot cut the
    // measurement short.
    addToneClip(project, 1, 0, 13.5, 0.5);
    VideoAudioPreview::Prepared prepared;
    auto output = av::makeDefaultAudioOutput();
    // Stops the test if the default output is not a device, since nothing would then reach the
    // server.
    ASSERT_TRUE(output->isDevice());
    av::Player player(std::move(output));
    auto item = liveItem(video, project, prepared);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(waitUntil([&] {
        return item->status() == av::PlayerItem::Status::readyToPlay && !player.isSeeking();
    }));

    const test::DevicePlayback::Measure measure =
        test::DevicePlayback::play(player, *server, 0, 10);
    EXPECT_LT(measure.startSeconds, test::DevicePlayback::longestStartSeconds);
    EXPECT_GE(measure.wallSeconds, 10.0);
    // Allows one thirtieth of drift, about 0.33 s over 10 s.
    EXPECT_NEAR(measure.playheadSeconds, measure.wallSeconds, measure.wallSeconds / 30);
    // The clip's tone at half its level: 0.18 all through.
    EXPECT_GE(test::DevicePlayback::loudStretches(measure.heard, 0.1), 98);
    player.replaceCurrentItem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, VideoAudioLivePlaybackOnServer,
                         ::testing::Values(test::PrivateSoundServer::Kind::pipewire,
                                           test::PrivateSoundServer::Kind::pulseaudio),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // suffixes, and they must differ from one another.
                             return test::PrivateSoundServer::label(info.param);
                         });

} // namespace
} // namespace morvane

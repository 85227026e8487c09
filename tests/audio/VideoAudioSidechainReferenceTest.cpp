/*
 * Checks the level curves that ducking listens to. Instead of mixing sound, placedReference
 * measures whole sources and lays their levels on the timeline by position and gain.
 * alternateReferences does this for a list of ducked clips and returns one curve for each source
 * that can be used, leaving out the others without an error. The Sidechain fixture runs both on
 * one 2 s tone, so expected levels follow from simple arithmetic and the tool log shows when
 * nothing was analysed. Both calls also refuse requests that would need too many levels.
 */
#include "AudioEngineFixtures.h"
#include "AudioTestValues.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr float toneLevel = 0.353553f;

// folder must stay the first member, since the tools, the cache path and the copied tone all
// depend on its path.
struct Sidechain {
    QTemporaryDir folder;
    LoggedTools tools{folder.path()};
    QString cache = folder.filePath(QStringLiteral("cache"));
    QString tone = privateCopy(toneFile(2, 2), folder.path(), QStringLiteral("tone.wav"));

    // A clip of the 2 s tone on [start, end) of the timeline.
    VideoAudioClip clip(const QUuid& id, double start, double end) const {
        VideoAudioClip c = makeClip(id, start, end);
        c.sourcePath = tone;
        c.sourceDuration = 2;
        return c;
    }
    // Blocks until the curve is ready and passes on an error from the task. All calls on one
    // fixture share the cache folder, so a source measured for one placement can serve the next.
    VideoAudioRMS placed(std::vector<VideoAudioClip> clips, double duration) {
        return waitForTask(VideoAudioMixService::placedReference(std::move(clips), duration,
                                                                 tools.ffmpeg, tools.ffprobe, cache,
                                                                 CancellationToken::create()));
    }
    std::map<VideoAudioDuckingSource, VideoAudioRMS>
    alternate(std::vector<VideoAudioClip> ducked, std::vector<VideoAudioClip> candidates,
              double duration, const QString& original = {},
              std::map<std::int64_t, QString> separate = {},
              std::optional<std::set<std::int64_t>> allowed = std::nullopt) {
        // An empty original stands for the tone file, so tests that do not care about the video
        // can leave it out. Without an allowed set the streams are not restricted.
        return waitForTask(VideoAudioMixService::alternateReferences(
            std::move(ducked), std::move(candidates), original.isEmpty() ? tone : original,
            std::move(separate), std::move(allowed), duration, tools.ffmpeg, tools.ffprobe, cache,
            CancellationToken::create()));
    }
};

// Takes the clip by value and returns the changed copy, so one clip can be reused with several
// sources.
VideoAudioClip duckedBy(VideoAudioClip clip, const VideoAudioDuckingSource& source) {
    clip.ducking.enabled = true;
    clip.ducking.source = source;
    return clip;
}

// Other exception types are not caught, so they end the test as a failure and do not pass for the
// expected error.
void expectMorvaneError(const std::function<void()>& action, MorvaneError::Case expected) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), expected);
    }
}

TEST(VideoAudioSidechainReference, PlacedClipsByPositionGainAndPower) {
    Sidechain s;
    // No clips: zeros over the timeline, and nothing is analysed.
    EXPECT_EQ(s.placed({}, 1.0).levels, std::vector<float>(50, 0.0f));
    EXPECT_EQ(s.tools.runs(), QString());

    const VideoAudioRMS one = s.placed({s.clip(clipA, 1, 2)}, 3);
    ASSERT_EQ(one.levels.size(), 150u);
    for (std::size_t i = 0; i < 150; ++i) {
        // At 0.02 s a window, second 1 to second 2 is windows 50 to 99. Outside the clip the level
        // must be exactly zero, not just small.
        if (i >= 50 && i < 100)
            EXPECT_NEAR(one.levels[i], toneLevel, 0.001) << i;
        else
            EXPECT_EQ(one.levels[i], 0.0f) << i;
    }
    VideoAudioClip louder = s.clip(clipA, 1, 2);
    louder.gain = 2;
    const VideoAudioRMS doubled = s.placed({louder}, 3);
    // Gain scales a level directly: 2 × 0.353553 = 0.707107.
    EXPECT_NEAR(doubled.levels[60], 2 * one.levels[60], 1e-6);
    // Two equal clips on one track add by power.
    VideoAudioClip first = s.clip(clipA, 1, 2);
    VideoAudioClip second = s.clip(clipB, 1, 2);
    first.trackID = second.trackID = trackT;
    const VideoAudioRMS pair = s.placed({first, second}, 3);
    // Power adds as squares, so two equal levels a give √(a² + a²) = √2 · a, here about 0.5.
    // Adding the levels themselves would give 0.707.
    EXPECT_NEAR(pair.levels[60], std::sqrt(2.0f) * one.levels[60], 1e-6);
    EXPECT_EQ(pair.levels[10], 0.0f);
    // The whole source was measured once for all of these placements.
    EXPECT_EQ(s.tools.runs(), QStringLiteral("ffprobe\nffmpeg\n"));

    // A clip running past its source's end contributes nothing there.
    VideoAudioClip past = s.clip(clipA, 0, 3);
    const VideoAudioRMS beyond = s.placed({past}, 3);
    // The 2 s source ends with window 99, so window 100 is the first silent one although the clip
    // goes on to 3 s.
    EXPECT_NEAR(beyond.levels[99], toneLevel, 0.001);
    EXPECT_EQ(beyond.levels[100], 0.0f);
    EXPECT_EQ(beyond.levels[149], 0.0f);
}

TEST(VideoAudioSidechainReference, PlacedTimelineLengthLimits) {
    Sidechain s;
    // 60,000 / 0.02 = 3,000,000 levels is the longest timeline accepted. With no clips the zeros
    // are made without any tool, so the full length can be tried here.
    EXPECT_EQ(s.placed({}, 60'000).levels.size(), 3'000'000u);
    // The clip is a valid one, so the error is due to the length. The empty log below shows that
    // the length is checked before the source is analysed.
    expectMorvaneError([&] { s.placed({s.clip(clipA, 0, 1)}, 60'000.01); },
                       MorvaneError::Case::invalidRange);
    expectMorvaneError([&] { s.placed({s.clip(clipA, 0, 1)}, 0); },
                       MorvaneError::Case::invalidRange);
    EXPECT_EQ(s.tools.runs(), QString());
}

TEST(VideoAudioSidechainReference, AlternateSourcesSkipSelfDisabledAndMissing) {
    Sidechain s;
    VideoAudioClip onTrack = s.clip(clipA, 0, 1);
    onTrack.trackID = trackT;
    VideoAudioClip disabled = s.clip(clipB, 0, 1);
    disabled.enabled = false;
    const QUuid absent = uuid("0D0D0D0D-0000-4000-8000-00000000000D");
    const QUuid otherTrack = uuid("0E0E0E0E-0000-4000-8000-00000000000E");
    VideoAudioClip disabledOnOther = s.clip(uuid("0F0F0F0F-0000-4000-8000-00000000000F"), 0, 1);
    disabledOnOther.trackID = otherTrack;
    disabledOnOther.enabled = false;
    // Clips with the id absent are missing from this list on purpose. They may be ducked, but
    // cannot be found as a source.
    const std::vector<VideoAudioClip> candidates{onTrack, disabled, disabledOnOther};

    // The ducked clip on track T listening to T takes T out for everyone.
    const std::vector<VideoAudioClip> ducked{
        duckedBy(onTrack, VideoAudioDuckingSource::track(trackT)),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::track(trackT)),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::audioClip(clipB)),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::audioClip(absent)),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::track(otherTrack)),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::primaryMix()),
        duckedBy(s.clip(absent, 0, 1), VideoAudioDuckingSource::audioClip(clipA))};
    // Seven ducked clips ask for six different sources. Besides track T, the disabled clip B, the
    // absent clip, the track holding just a disabled clip and the primary mix all give no curve.
    // What remains is clip A, which is still usable as a single clip even though its track is not.
    const auto result = s.alternate(ducked, candidates, 2);
    ASSERT_EQ(result.size(), 1u);
    const VideoAudioRMS& a = result.at(VideoAudioDuckingSource::audioClip(clipA));
    // The curve spans the whole 2 s timeline. Clip A ends at 1 s, so window 10 has sound and
    // window 60, at 1.2 s, has none.
    EXPECT_EQ(a.levels.size(), 100u);
    EXPECT_NEAR(a.levels[10], toneLevel, 0.001);
    EXPECT_EQ(a.levels[60], 0.0f);
}

TEST(VideoAudioSidechainReference, OriginalStreamsFromTheirOwnFilesOrTheVideo) {
    Sidechain s;
    // The video has audio in streams 1 and 2; stream 1's sound is also given as a file of its
    // own (the tone), which is read as its stream 0.
    const QString video = MediaFixtures::twoAudioStreams();
    const auto source = [](std::int64_t stream) {
        return VideoAudioDuckingSource::originalStream(stream);
    };
    const VideoAudioClip any = s.clip(clipA, 0, 1);
    // Stream 5 is in neither the video nor the map of separate files, so it must be left out while
    // the other two are still measured.
    const std::vector<VideoAudioClip> ducked{duckedBy(any, source(1)), duckedBy(any, source(2)),
                                             duckedBy(any, source(5))};
    const auto result = s.alternate(ducked, {}, 1, video, {{1, s.tone}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_NEAR(result.at(source(1)).levels[5], toneLevel, 0.001);
    EXPECT_GT(result.at(source(2)).levels[5], 0.0f);
    // A different level shows that stream 2 was read from the video and not from the file given
    // for stream 1.
    EXPECT_NE(result.at(source(2)).levels[5], result.at(source(1)).levels[5]);
    // Streams outside the allowed set are not measured.
    const auto allowed =
        s.alternate(ducked, {}, 1, video, {{1, s.tone}}, std::set<std::int64_t>{2});
    // Stream 1 is dropped although it has a file of its own, so the allowed set applies to
    // separate files as well.
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_TRUE(allowed.contains(source(2)));
}

TEST(VideoAudioSidechainReference, LevelBudgetOfAllCurves) {
    Sidechain s;
    // count sources, each a clip of its own, on a timeline of `windows` levels.
    const auto run = [&](int count, double duration) {
        std::vector<VideoAudioClip> candidates;
        std::vector<VideoAudioClip> ducked;
        for (int i = 0; i < count; ++i) {
            // New ids make every candidate a source of its own. Curves are counted per source, so
            // sharing one would lower the total, although all of them use the same tone file.
            const VideoAudioClip candidate = s.clip(QUuid::createUuid(), 0, 1);
            candidates.push_back(candidate);
            ducked.push_back(duckedBy(s.clip(QUuid::createUuid(), 0, 1),
                                      VideoAudioDuckingSource::audioClip(candidate.id)));
        }
        return s.alternate(ducked, candidates, duration);
    };
    // 100 × 160,000 = 16,000,000 levels.
    EXPECT_EQ(run(100, 3200).size(), 100u);
    // 109 × 146,789 = 16,000,001 levels.
    ASSERT_EQ(VideoAudioMixService::rmsWindowCount(2935.77), 146'789);
    // 2935.77 / 0.02 = 146,788.5 is rounded up to 146,789, which puts the total one level over. At
    // 4 bytes a level, the 16,000,000 accepted above take 64,000,000 bytes, the 64 MB named in the
    // message.
    try {
        run(109, 2935.77);
        ADD_FAILURE() << "16,000,001 levels were accepted";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Анализ выбранных источников сайдчейна превышает 64 МБ. "
                                 "Уменьшите длительность монтажа или количество разных "
                                 "источников."));
    }
}

} // namespace

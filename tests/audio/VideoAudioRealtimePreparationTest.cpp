/*
 * Checks the preparation of sound for realtime playback and the later test whether its result can
 * still be used. The Realtime fixture builds a request around a private 3 s video sound, runs the
 * preparation to its end and keeps the reported progress. The tests then look at which streams,
 * curves and choices the materials hold. Finally clips and files are changed after a preparation,
 * to see that realtimeMaterialsMatch notices.
 */
#include "AudioEngineFixtures.h"
#include "AudioTestValues.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/time.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// folder comes first because the tools, the cache path and the copied video sound are all made
// from its path. The cache folder itself is not created here, which the test of invalid requests
// depends on.
struct Realtime {
    QTemporaryDir folder;
    LoggedTools tools{folder.path()};
    QString cache = folder.filePath(QStringLiteral("cache"));
    QString video = privateCopy(toneFile(2, 3), folder.path(), QStringLiteral("video.wav"));
    std::vector<double> progress;

    // The video's own audio stream is left unset, so a test that wants its curve has to set
    // originalAudioStreamIndex itself.
    VideoAudioPreparationRequest request(std::vector<VideoAudioClip> clips) const {
        return {.clips = std::move(clips),
                .originalPath = video,
                .sourceDuration = 3,
                .ffmpeg = tools.ffmpeg,
                .ffprobe = tools.ffprobe,
                .cacheDirectory = cache};
    }
    // Clears the progress of an earlier call first, so the list describes the latest preparation.
    // A new token is made for each call.
    VideoAudioRealtimeMaterials prepare(VideoAudioPreparationRequest request) {
        progress.clear();
        return waitForTask(VideoAudioMixService::prepareRealtime(
            std::move(request), [this](double p) { progress.push_back(p); },
            CancellationToken::create()));
    }
    // The source length of 1 s fits the one-second tone files that the tests pass in.
    VideoAudioClip clip(const QUuid& id, const QString& path, double start, double end) const {
        VideoAudioClip clip = makeClip(id, start, end);
        clip.sourcePath = path;
        clip.sourceDuration = 1;
        return clip;
    }
};

// Sets the file's modification time `seconds` after its present one.
void touch(const QString& path, int seconds) {
    const QDateTime modified = QFileInfo(path).lastModified();
    // Works in whole seconds and drops any fraction of the present time, so a step should be at
    // least a second to be sure of a later time. The same value is set as access and modification
    // time.
    const qint64 time = modified.toSecsSinceEpoch() + seconds;
    const timeval times[2] = {{time_t(time), 0}, {time_t(time), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

TEST(VideoAudioRealtimePreparation, StreamsOncePerFileAndTheRecordOfChoices) {
    Realtime realtime;
    const QString music = privateCopy(toneFile(2, 1), realtime.folder.path(), "music.wav");
    // Two clips cut from one stream, a disabled one, no own stream.
    VideoAudioClip a = realtime.clip(clipA, music, 0, 0.5);
    VideoAudioClip b = realtime.clip(clipB, music, 1, 1.25);
    b.sourceOffset = 0.5;
    b.ducking.enabled = true;
    b.ducking.source = VideoAudioDuckingSource::audioClip(clipA);
    // The path does not exist, so the preparation would fail if it tried to read the file of a
    // disabled clip.
    VideoAudioClip off = realtime.clip(uuid("0D0D0D0D-0000-4000-8000-00000000000D"),
                                       QStringLiteral("/nonexistent/off.wav"), 2, 2.5);
    off.enabled = false;
    const VideoAudioRealtimeMaterials materials = realtime.prepare(realtime.request({a, b, off}));

    // Clips a and b each have an entry, though they use different parts of the file. The entries
    // are equal because the whole stream is prepared once, and the single raw file in the cache
    // confirms it.
    ASSERT_EQ(materials.sources.size(), 2u);
    const VideoAudioPCMSource& sourceA = materials.sources.at(clipA);
    EXPECT_EQ(sourceA, materials.sources.at(clipB));
    EXPECT_EQ(sourceA.sourcePath, QFileInfo(music).absoluteFilePath());
    EXPECT_EQ(sourceA.duration, 1);
    EXPECT_EQ(QFileInfo(sourceA.path).fileName(),
              QStringLiteral("raw-") + sourceA.cacheKey + QStringLiteral(".caf"));
    EXPECT_EQ(QDir(realtime.cache).entryList({QStringLiteral("raw-*")}).size(), 1);
    EXPECT_FALSE(materials.reference);
    EXPECT_FALSE(materials.referencePath);
    ASSERT_FALSE(realtime.progress.empty());
    // The first report is already at 0.35 or more, and the last one is exactly 1.0.
    EXPECT_GE(realtime.progress.front(), 0.35);
    EXPECT_EQ(realtime.progress.back(), 1.0);
    // b listens to a, whose placed curve was measured.
    EXPECT_EQ(materials.alternateReferences.size(), 1u);
    // The side-chain choice of the disabled clip is recorded too, giving 3 entries for the 2
    // prepared sources.
    EXPECT_EQ(materials.referenceSelections.size(), 3u);
    EXPECT_EQ(materials.referenceSelections.at(clipB), b.ducking.detectorSources());
    EXPECT_EQ(materials.referenceInputs, (std::vector<VideoAudioClip>{a, b, off}));
    // All three clips are kept as reference inputs, but just two keys exist for them.
    EXPECT_EQ(materials.referenceInputKeys.size(), 2u);

    // With the own stream: its curve and file; only disabled clips: nothing is prepared.
    VideoAudioPreparationRequest disabledOnly = realtime.request({off});
    // The reference curve belongs to the video's own stream, so it is measured even when no clip
    // is enabled. It covers the request's 3 s: 3 / 0.02 = 150 levels.
    disabledOnly.originalAudioStreamIndex = 0;
    const VideoAudioRealtimeMaterials none = realtime.prepare(disabledOnly);
    EXPECT_TRUE(none.sources.empty());
    EXPECT_EQ(none.referenceSelections.size(), 1u);
    ASSERT_TRUE(none.reference);
    EXPECT_EQ(none.reference->levels.size(), 150u);
    EXPECT_EQ(none.referencePath, realtime.video);
}

TEST(VideoAudioRealtimePreparation, InvalidRequestsFailBeforeTheFolderIsMade) {
    Realtime realtime;
    // Zero is as invalid as a negative length, even with an empty list of clips.
    for (const double duration : {0.0, -1.0}) {
        VideoAudioPreparationRequest request = realtime.request({});
        request.sourceDuration = duration;
        try {
            realtime.prepare(request);
            ADD_FAILURE() << duration;
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
        }
    }
    // A refused request must not leave a folder behind, so the range has to be checked before
    // anything is written.
    EXPECT_FALSE(QFileInfo::exists(realtime.cache));
}

TEST(VideoAudioRealtimePreparation, MaterialsMatchUntilAnInputOrAFileChanges) {
    Realtime realtime;
    const QString music = privateCopy(toneFile(2, 1), realtime.folder.path(), "music.wav");
    const QString voice = privateCopy(toneFile(1, 1), realtime.folder.path(), "voice.wav");
    // Clip A listens to clip B, so B matters twice: as a clip to be played and as the side chain
    // whose curve was measured.
    VideoAudioClip ducked = realtime.clip(clipA, music, 0, 1);
    ducked.ducking.enabled = true;
    ducked.ducking.source = VideoAudioDuckingSource::audioClip(clipB);
    const VideoAudioClip sidechain = realtime.clip(clipB, voice, 0, 1);
    const std::vector<VideoAudioClip> clips{ducked, sidechain};
    const VideoAudioRealtimeMaterials materials = realtime.prepare(realtime.request(clips));

    // Empty materials match an empty list of clips, so a project without added sound needs no
    // preparation.
    EXPECT_TRUE(VideoAudioMixService::realtimeMaterialsMatch({}, {}));
    EXPECT_TRUE(VideoAudioMixService::realtimeMaterialsMatch(materials, clips));

    // A disabled clip that the materials never saw changes nothing.
    VideoAudioClip disabled = realtime.clip(uuid("0D0D0D0D-0000-4000-8000-00000000000D"),
                                            QStringLiteral("/nonexistent/off.wav"), 2, 3);
    disabled.enabled = false;
    EXPECT_TRUE(
        VideoAudioMixService::realtimeMaterialsMatch(materials, {ducked, sidechain, disabled}));
    // The side-chain input is compared as a whole value.
    VideoAudioClip louder = sidechain;
    // For a played clip a new gain needs no new stream, but here the gain is part of the measured
    // side-chain curve, so the old curve no longer holds.
    louder.gain = 2;
    EXPECT_FALSE(VideoAudioMixService::realtimeMaterialsMatch(materials, {ducked, louder}));
    // The same clips given as separate side-chain clips; another side-chain list.
    EXPECT_TRUE(VideoAudioMixService::realtimeMaterialsMatch(materials, clips, clips));
    // The played clips are unchanged in this call. The mismatch comes from the separate side-chain
    // list alone.
    EXPECT_FALSE(VideoAudioMixService::realtimeMaterialsMatch(materials, clips, {ducked, louder}));

    // The side chain's file touched.
    touch(voice, 10);
    // The clips are the same values as before. The difference lies in the file's modification
    // time, so the comparison has to look at the files on disk again.
    EXPECT_FALSE(VideoAudioMixService::realtimeMaterialsMatch(materials, clips));

    // The prepared whole stream deleted.
    QFile::remove(materials.sources.at(clipA).path);
    EXPECT_FALSE(VideoAudioMixService::realtimeMaterialsMatch(materials, clips));
}

} // namespace

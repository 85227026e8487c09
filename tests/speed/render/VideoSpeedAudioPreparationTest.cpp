/*
 * Runs the preparation of sound for a sped-up fragment with real ffmpeg and checks the records it
 * returns, the files it leaves and the programs it starts. A test fills an Input, and prepare()
 * supplies the missing clock and token and waits for the task. The records say which clips and
 * which primary soundtrack will sound. The cache folder and the log of ffmpeg runs show what work
 * was done, which is how the tests tell reuse, early refusal and cancellation from a result that
 * merely looks right.
 */
#include "speed/render/VideoSpeedAudioPreparation.h"

#include "audio/VideoAudioMixError.h"
#include "platform/CancelledError.h"
#include "speed/VideoSpeedCompositionError.h"
#include "support/AwaitTask.h"
#include "support/LoggedFFmpeg.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// Entry and exit rates equal the main rate, so there is no other speed to ramp from or to. The
// second from 0.5 to 1.5 plays in half a second, and a duration of 3 s gives 2.5 s of output.
VideoSpeedClock twiceAsFast(double duration) {
    VideoSpeedEffect effect;
    effect.start = 0.5;
    effect.end = 1.5;
    effect.rate = effect.entryRate = effect.exitRate = 2;
    return VideoSpeedClock(duration, {effect});
}

// A fresh id on each call keeps two clips in one input distinct; the test of the reserved id
// overwrites it.
VideoAudioClip music(double start, double end) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = MediaFixtures::standard();
    clip.sourceStreamIndex = 1;
    clip.sourceDuration = 3;
    clip.start = start;
    clip.end = end;
    return clip;
}

// A video overlay of the standard file (which has sound) on a shared logical sound track.
VideoMediaOverlay inset(double start, const QUuid& track) {
    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::video;
    overlay.name = QStringLiteral("Вставка");
    overlay.sourcePath = MediaFixtures::standard();
    overlay.sourceDuration = 3;
    overlay.sourceWidth = 320;
    overlay.sourceHeight = 240;
    overlay.start = start;
    // Two seconds on the timeline stay within the 3 s the source is said to hold.
    overlay.end = start + 2;
    overlay.audioTrackID = track;
    return overlay;
}

// GoogleTest builds a new fixture for each test, so the cache folder and the run log start empty.
// Files and runs counted in a test are its own.
class VideoSpeedAudioPreparationTest : public ::testing::Test {
protected:
    // The defaults describe an input where nothing sounds: a source without audio, no stream
    // chosen, no clips. Tests set just what they are about.
    struct Input {
        QString source = MediaFixtures::noAudio();
        std::optional<BaseTimeline> timeline;
        double duration = 3;
        std::optional<std::int64_t> stream;
        std::vector<VideoMediaOverlay> media;
        std::vector<VideoAudioClip> clips;
        // Left empty, it becomes twiceAsFast() over the input's duration, so a test that changes
        // the duration need not build a matching clock.
        std::optional<VideoSpeedClock> clock;
    };

    std::vector<VideoSpeedComposition::Audio> prepare(const Input& input,
                                                      CancellationTokenPtr token = {}) {
        return waitForTask(VideoSpeedAudioPreparation::prepare(
            input.source, input.timeline, input.duration, input.stream, input.media, input.clips,
            std::nullopt, false, input.clock.value_or(twiceAsFast(input.duration)), ffmpeg.path(),
            *ffmpeg.tools().ffprobe, cache(), {}, token ? token : CancellationToken::create()));
    }

    // Nothing here creates this folder, so its existence shows that the preparation got as far as
    // writing.
    QString cache() const { return folder.filePath(QStringLiteral("cache")); }

    // Names starting with a dot are left out, since QDir lists them only when asked for hidden
    // files. A folder that does not exist gives an empty list.
    QStringList cacheFiles(const QString& pattern) const {
        return QDir(cache()).entryList({pattern}, QDir::Files);
    }

    QTemporaryDir folder;
    LoggedFFmpeg ffmpeg;
};

} // namespace

TEST_F(VideoSpeedAudioPreparationTest, NothingSoundsNothingIsPrepared) {
    EXPECT_TRUE(prepare({}).empty());
    EXPECT_TRUE(ffmpeg.runs().empty());
}

TEST_F(VideoSpeedAudioPreparationTest, TheSourcesStreamAloneIsThePrimarySoundtrack) {
    Input input;
    input.source = MediaFixtures::standard();
    input.stream = 1;
    const std::vector<VideoSpeedComposition::Audio> records = prepare(input);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].primary);
    EXPECT_EQ(records[0].clip.id, VideoAudioClip::primaryMixID());
    EXPECT_TRUE(QFileInfo(records[0].pcmURL.toLocalFile()).isFile());
    EXPECT_TRUE(records[0].envelope);
}

TEST_F(VideoSpeedAudioPreparationTest, AClipDuckedUnderThePrimarySoundMakesItWithoutAStream) {
    Input input;
    input.source = MediaFixtures::standard();
    // The input names no stream, so the ducking alone calls for the primary soundtrack. Its record
    // follows the clip's.
    VideoAudioClip ducked = music(0, 2);
    ducked.ducking.enabled = true;
    ducked.ducking.source = VideoAudioDuckingSource::primaryMix();
    input.clips = {ducked};
    const std::vector<VideoSpeedComposition::Audio> records = prepare(input);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].clip.id, ducked.id);
    EXPECT_FALSE(records[0].primary);
    EXPECT_TRUE(records[1].primary);
    // No run read the source's own sound: only the clip's file was decoded.
    for (const QStringList& run : ffmpeg.runs())
        EXPECT_FALSE(run.contains(input.source) && !run.contains(ducked.sourcePath))
            << run.join(u' ').toStdString();
}

TEST_F(VideoSpeedAudioPreparationTest, TheSourcesSoundIsDecodedOnceForItsMixAndTheCurveOfADucking) {
    // A copy of its own, whose curve no earlier test left in memory.
    Input input;
    input.source = folder.filePath(QStringLiteral("source.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), input.source));
    input.stream = 1;
    // Ducked under the source's own sound, which it needs measured.
    VideoAudioClip ducked = music(0, 2);
    // A file other than the source, so that runs naming the source can be counted below without
    // the clip's own decoding among them.
    ducked.sourcePath = MediaFixtures::twoAudioStreams();
    ducked.sourceStreamIndex = 2;
    ducked.ducking.enabled = true;
    input.clips = {ducked};
    const std::vector<VideoSpeedComposition::Audio> records = prepare(input);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].primary);
    int sourceRuns = 0;
    for (const QStringList& run : ffmpeg.runs())
        sourceRuns += run.contains(input.source);
    // One run has to yield both the samples for the mix and the levels for the curve.
    EXPECT_EQ(sourceRuns, 1);
    EXPECT_EQ(cacheFiles(QStringLiteral("rms-*.json")).size(), 1);
}

TEST_F(VideoSpeedAudioPreparationTest, ASecondStreamIsRenderedOnlyForAnEditedMainTrack) {
    VideoAudioClip listening = music(0, 2);
    listening.ducking.enabled = true;
    // Stream 2 only steers the ducking and gets no record of its own, so both calls return two:
    // the clip and the primary soundtrack.
    listening.ducking.source = VideoAudioDuckingSource::originalStream(2);
    Input input;
    input.source = MediaFixtures::twoAudioStreams();
    input.stream = 1;
    input.clips = {listening};
    EXPECT_EQ(prepare(input).size(), 2u);
    EXPECT_TRUE(cacheFiles(QStringLiteral("base-reference-*")).isEmpty());

    // Cut 0.5 s out of the middle: the primary stream and the second one get references.
    BaseTimelineSpan first{QUuid::createUuid(), 0, 1};
    // The spans 0–1 and 1.5–3 s keep 1 + 1.5 = 2.5 s, which the input's duration has to match.
    BaseTimelineSpan second{QUuid::createUuid(), 1.5, 3};
    input.timeline = BaseTimeline{3, CowVector<BaseTimelineSpan>({first, second})};
    input.duration = 2.5;
    input.clock = std::nullopt;
    EXPECT_EQ(prepare(input).size(), 2u);
    // The first call left no such file in this folder, so both come from the edited timeline.
    EXPECT_EQ(cacheFiles(QStringLiteral("base-reference-*")).size(), 2);
}

TEST_F(VideoSpeedAudioPreparationTest, AnUnreadableClipFailsWithItsOwnMessageAndLeavesNoWork) {
    // The clip listens to the source's sound, whose curve is measured along with the primary
    // soundtrack's making, while the clip's stream would be decoded beside.
    VideoAudioClip missing = music(0, 2);
    missing.sourcePath = folder.filePath(QStringLiteral("missing.wav"));
    missing.ducking.enabled = true;
    Input input;
    input.source = MediaFixtures::standard();
    input.stream = 1;
    input.clips = {missing};
    try {
        prepare(input);
        ADD_FAILURE() << "no error";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Аудиофайл недоступен: missing.wav. Укажите исходник заново."));
    }
    // The finished curve of the source's sound stays in the cache although the preparation as a
    // whole failed.
    EXPECT_EQ(cacheFiles(QStringLiteral("rms-*")).size(), 1);
    // Hidden files are asked for here because the names looked for start with a dot, which
    // cacheFiles() would pass over.
    EXPECT_EQ(QDir(cache())
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QRegularExpression(QStringLiteral("^\\."))),
              QStringList());
}

TEST_F(VideoSpeedAudioPreparationTest, InvalidInputsFailBeforeAnyFile) {
    Input offClock;
    // The clock is 0.00001 s longer than the input's 3 s, and even that is refused.
    offClock.clock = twiceAsFast(3 + 1e-5);
    Input reserved;
    VideoAudioClip primaryID = music(0, 1);
    // This id belongs to the primary soundtrack's record, so an ordinary clip may not carry it.
    primaryID.id = VideoAudioClip::primaryMixID();
    reserved.clips = {primaryID};
    for (const Input& input : {offClock, reserved}) {
        try {
            prepare(input);
            ADD_FAILURE() << "no error";
        } catch (const VideoSpeedCompositionError& error) {
            EXPECT_EQ(error.errorCase(), VideoSpeedCompositionError::Case::invalidAudio);
        }
        EXPECT_FALSE(QFileInfo::exists(cache()));
    }
}

TEST_F(VideoSpeedAudioPreparationTest, InsertedVideosAnchorTheirTrackAtTheEarliestStart) {
    const QUuid track = QUuid::createUuid();
    VideoAudioClip later = music(10, 11);
    later.trackID = track;
    Input input;
    input.duration = 12;
    // The later overlay comes first in the list, so taking the first start would give 9 instead of
    // 4. The clip at 10 s shares the track and gets the same anchor.
    input.media = {inset(9, track), inset(4, track)};
    input.clips = {later};
    const std::vector<VideoSpeedComposition::Audio> records = prepare(input);
    ASSERT_EQ(records.size(), 3u);
    for (const VideoSpeedComposition::Audio& record : records)
        EXPECT_EQ(record.anchor, 4) << record.clip.name.toStdString();
}

TEST_F(VideoSpeedAudioPreparationTest, CancelledAtEntryItLeavesTheFolderAlone) {
    auto token = CancellationToken::create();
    // The token is cancelled before the task exists, so neither the folder nor a run of ffmpeg may
    // appear.
    token->cancel();
    Input input;
    input.source = MediaFixtures::standard();
    input.stream = 1;
    EXPECT_THROW(prepare(input, token), CancelledError);
    EXPECT_FALSE(QFileInfo::exists(cache()));
    EXPECT_TRUE(ffmpeg.runs().empty());
}

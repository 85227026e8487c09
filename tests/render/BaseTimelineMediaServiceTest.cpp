/*
 * Exercises the step that turns a picture or a stretch of video into a uniform movie kept in a
 * cache folder. One test reads the argument list and the cache key as plain strings without
 * starting a tool, while the others run the asynchronous task, wait for it, and then look at the
 * error, the cache folder or the finished file. The file checks probe the container and decode
 * frames, so they need working media tools. Tests that look into the cache folder create a private
 * temporary folder first and keep it alive to the end, because they count on starting with an
 * empty cache.
 */
#include "support/TimelineMediaSupport.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "render/BaseTimelineMediaService.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitForTask;

// Blocks until the task ends and lets its exception through, which the refusal test relies on. The
// token made here is never cancelled, so the cancellation test calls the service directly.
QString normalized(const QString& input, double start, double duration, int width, int height,
                   int audioCount, bool isImage) {
    return waitForTask(BaseTimelineMediaService::normalized(
        input, start, duration, width, height, audioCount, ToolLocator::locateMediaTools(), isImage,
        CancellationToken::create()));
}

// Dereferences ffprobe without a check, so the tool has to be found before this is called.
std::vector<BaseTimelineAudioFormat> formatsOf(const QString& path) {
    return waitForTask(BaseTimelineService::audioFormats(
        path, *ToolLocator::locateMediaTools().ffprobe, CancellationToken::create()));
}

TEST(BaseTimelineMediaServiceTest, RefusesArgumentsOutsideTheLimitsBeforeTouchingAnything) {
    test::PrivateTemporaryFolder temporary;
    struct Case {
        double start, duration;
        int width, height, audioCount;
    };
    // Each row breaks the range of one request and leaves its other values ordinary. The sixth
    // puts the end at 31535999 + 2 = 31536001 s. The last needs its own row because every ordered
    // comparison with NaN is false, so a test such as duration <= 0 would let it pass.
    for (const Case c : {Case{0, 0, 320, 240, 0}, Case{-1, 1, 320, 240, 0}, Case{0, 1, 0, 240, 0},
                         Case{0, 1, 32769, 240, 0}, Case{0, 1, 320, 240, 33},
                         Case{31535999, 2, 320, 240, 0}, Case{0, std::nan(""), 320, 240, 0}}) {
        try {
            // The path does not exist, so getting invalidRange rather than an error about the file
            // shows that the numbers are checked first.
            normalized(QStringLiteral("/nonexistent.mp4"), c.start, c.duration, c.width, c.height,
                       c.audioCount, false);
            ADD_FAILURE() << "no refusal";
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
        }
    }
    // Refused calls must not even create the cache folder. This holds only because the private
    // folder was new when the test began.
    EXPECT_FALSE(QDir(BaseTimelineMediaService::cacheDirectory()).exists());
}

TEST(BaseTimelineMediaServiceTest, ArgumentsAndKey) {
    // The odd size 1279x719 is requested on purpose: the filter below must show 1280x720. Two
    // audio streams are wanted but only one mono source stream is listed, so the second has to be
    // filled with silence.
    const QStringList video = BaseTimelineMediaService::normalizeArguments(
        QStringLiteral("/in.mp4"), QStringLiteral("/w/.x.mov"), 12.5, 2, 1279, 719, 2, false, 0,
        480, {{1, 1}});
    // An untagged source is read as the preview reads it, and written in the canvas's matrix.
    EXPECT_EQ(video.mid(5, 10),
              (QStringList{"-ss", "12.500000", "-colorspace", "smpte170m", "-color_primaries",
                           "smpte170m", "-color_trc", "smpte170m", "-i", "/in.mp4"}));
    // The picture is fitted inside the canvas and centred on bars. A 4:3 source, for example,
    // becomes 960x720 with (1280-960)/2 = 160 pixels on each side.
    EXPECT_TRUE(video.contains(
        QStringLiteral("scale=1280:720:force_original_aspect_ratio=decrease:force_divisible_by=2:"
                       "out_color_matrix=bt709,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1")));
    // The same option names also stand before -i, where they describe the input. Searching from
    // -pix_fmt, and skipping it and its value, reaches the ones that tag the output.
    EXPECT_EQ(
        video.mid(video.indexOf(QStringLiteral("-pix_fmt")) + 2, 6),
        (QStringList{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}));
    // The mono stream spread to both sides, then silence for the second stream.
    EXPECT_EQ(video.mid(video.indexOf(QStringLiteral("-filter:a:0")) - 2, 8),
              (QStringList{"-map", "0:1", "-filter:a:0",
                           "pan=stereo|c0=c0|c1=c0,aresample=48000:first_pts=0,apad", "-map",
                           "1:a:0", "-filter:a:1", "aresample=48000:first_pts=0,apad"}));
    // This generated silence is the second input, which the map 1:a:0 refers to.
    EXPECT_TRUE(video.contains(QStringLiteral("anullsrc=r=48000:cl=stereo")));
    // Cuts the last packet so that nothing runs past 2 s. With a time base of 1/48000 the end is
    // tick 96000, so a packet of 1024 ticks at 95232 keeps min(1024, 768) = 768. A packet starting
    // after the end gets 0 instead of a negative duration.
    EXPECT_TRUE(video.contains(QStringLiteral("setts=duration=min(DURATION\\,max(0\\,2/TB-PTS))")));

    const QStringList atZero = BaseTimelineMediaService::normalizeArguments(
        QStringLiteral("/in.mp4"), QStringLiteral("/o.mov"), 0, 1, 320, 240, 0, false, 0, 240, {});
    // A start of zero needs no seek, and zero audio streams leave out the audio options together
    // with the silent input.
    EXPECT_FALSE(atZero.contains(QStringLiteral("-ss")));
    EXPECT_FALSE(atZero.contains(QStringLiteral("-ac")));
    EXPECT_FALSE(atZero.contains(QStringLiteral("-c:a")));
    EXPECT_FALSE(atZero.contains(QStringLiteral("anullsrc=r=48000:cl=stereo")));

    // The key holds the size as requested, not the even size that is written, so 1279x719 and
    // 1280x720 are separate entries. The start is printed with 17 significant digits, enough to
    // keep any two different doubles apart.
    EXPECT_EQ(BaseTimelineMediaService::cacheKey(QStringLiteral("ab"), 0.1, 2, 1279, 719, 2, true),
              QStringLiteral("mixed-v4|ab|0.10000000000000001|2|1279x719|2|true"));
}

// A picture on a high-definition canvas keeps its colours as the engine reads the movie back
// (written with ffmpeg's default matrix and untagged, it read 11–15 levels off).
TEST(BaseTimelineMediaServiceTest, APictureKeepsItsColoursOnAHighDefinitionCanvas) {
    test::PrivateTemporaryFolder temporary;
    const QColor mint(110, 217, 186);
    QImage solid(64, 64, QImage::Format_RGB32);
    solid.fill(mint);
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("mint.png"));
    ASSERT_TRUE(solid.save(picture));
    const QString movie = normalized(picture, 0, 0.5, 1280, 720, 0, true);
    // The square picture fills 720x720 in the middle of the canvas, x from 280 to 1000, so the
    // pixel at 640,360 lies well inside it and away from the bars.
    const QColor read = test::engineFrame(movie, 0.1).pixelColor(640, 360);
    EXPECT_NEAR(read.red(), mint.red(), 2);
    EXPECT_NEAR(read.green(), mint.green(), 2);
    EXPECT_NEAR(read.blue(), mint.blue(), 2);
}

TEST(BaseTimelineMediaServiceTest, PictureBecomesAUniformCachedMovie) {
    test::PrivateTemporaryFolder temporary;
    const QString picture = test::squarePicture();
    const QString first = normalized(picture, 0, 0.5, 319, 239, 2, true);
    EXPECT_EQ(QFileInfo(first).path(), BaseTimelineMediaService::cacheDirectory());
    EXPECT_TRUE(first.endsWith(QStringLiteral(".mov")));
    EXPECT_NEAR(test::formatDuration(test::probe(first)), 0.5, 0.05);
    const auto formats = formatsOf(first);
    // The picture has no sound of its own, yet both requested streams must exist in the same
    // format.
    ASSERT_EQ(formats.size(), 2u);
    for (const auto& format : formats) {
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.rate, 48000);
    }
    EXPECT_EQ(test::engineFrame(first, 0.1).size(), QSize(320, 240));

    // Taken from the cache without a run; a file of 64 bytes or less is never trusted.
    const QDateTime made = QFileInfo(first).lastModified();
    // An unchanged modification time shows that the file was not written again; the equal path
    // alone would not, since the same request gives the same name.
    EXPECT_EQ(normalized(picture, 0, 0.5, 319, 239, 2, true), first);
    EXPECT_EQ(QFileInfo(first).lastModified(), made);
    {
        // The inner block closes the file, and so flushes it, before the next request looks at its
        // size. Exactly 64 bytes is the largest size that must still be rejected.
        QFile truncated(first);
        ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
        truncated.write(QByteArray(64, 'x'));
    }
    EXPECT_EQ(normalized(picture, 0, 0.5, 319, 239, 2, true), first);
    EXPECT_GT(QFileInfo(first).size(), 64);
    // No work file is left beside the entry.
    EXPECT_EQ(QDir(BaseTimelineMediaService::cacheDirectory())
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(first).fileName()});
}

TEST(BaseTimelineMediaServiceTest, VideoGetsItsOwnSoundAndSilenceForMissingStreams) {
    test::PrivateTemporaryFolder temporary;
    const QString piece = normalized(test::MediaFixtures::standard(), 1.5, 1, 320, 240, 2, false);
    EXPECT_NEAR(test::formatDuration(test::probe(piece)), 1.0, 0.05);
    EXPECT_EQ(formatsOf(piece).size(), 2u);
    // The piece begins at 1.5 s of the source, so its frame at 0.01 s is the source's at 1.51 s.
    // The piece is encoded again, hence a small difference is allowed.
    EXPECT_LT(test::meanDifference(test::engineFrame(piece, 0.01),
                                   test::engineFrame(test::MediaFixtures::standard(), 1.51)),
              6);
}

TEST(BaseTimelineMediaServiceTest, CancellingLeavesNeitherWorkFileNorCacheEntry) {
    test::PrivateTemporaryFolder temporary;
    const CancellationTokenPtr token = CancellationToken::create();
    // Cancelled before the task is created, so no timing is involved.
    token->cancel();
    EXPECT_THROW(waitForTask(BaseTimelineMediaService::normalized(
                     test::MediaFixtures::standard(), 0, 1, 320, 240, 1,
                     ToolLocator::locateMediaTools(), false, token)),
                 CancelledError);
    // Hidden files are listed too, because a work file's name can start with a dot. A folder that
    // was never created also lists as empty, so either outcome passes.
    EXPECT_TRUE(QDir(BaseTimelineMediaService::cacheDirectory())
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

} // namespace
} // namespace morvane

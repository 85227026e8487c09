#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/CancelledError.h"
#include "platform/FileFacts.h"
#include "platform/NumberText.h"
#include "platform/av/AudioReader.h"
#include "platform/crypto/Digest.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/LoggedFFmpeg.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "tools/FileSystemError.h"
#include "tools/ToolLocator.h"
#include "tracking/SourceIdentityError.h"
#include "tracking/TrackingReprojection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

using test::LoggedFFmpeg;
using test::waitForTask;

QString copied(const QString& fixture, const QTemporaryDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(fixture, path));
    return path;
}

void writeBytes(const QString& path, int count) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(count, 'x'));
}

// The standard picture with one mono 1 kHz stream.
QString monoSource() {
    return test::MediaFixtures::make(
        QStringLiteral("mono-tone.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=3", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=3", "-ac", "1", "-c:v", "libx264", "-g",
         "12", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

QString reference(const QString& source, const BaseTimeline& timeline, std::optional<int> stream,
                  const MediaTools& tools, const QString& directory) {
    return waitForTask(BaseTimelineService::audioReference(source, timeline, stream, tools,
                                                           directory, CancellationToken::create()));
}

std::vector<float> samples(const QString& path, std::int64_t start, std::int64_t count) {
    return av::AudioReader(path).read(start, count);
}

float peak(const std::vector<float>& values) {
    float result = 0;
    for (const float value : values)
        result = std::max(result, std::abs(value));
    return result;
}

TEST(BaseTimelineCacheKeyTest, FollowsTheSourceTheEditTheSuffixAndTheInsertedFiles) {
    QTemporaryDir folder;
    const QString source = copied(test::MediaFixtures::standard(), folder, QStringLiteral("a.mp4"));
    const QString pictureA = copied(test::squarePicture(), folder, QStringLiteral("b.png"));
    const QString pictureB = copied(test::squarePicture(), folder, QStringLiteral("a.png"));
    const auto media = [](const QString& path) {
        return BaseTimelineSource{path, BaseTimelineSource::maximumDuration, true};
    };
    // Spans in the order b.png, a.png, b.png: the inserted identities count once each, a.png
    // first.
    const BaseTimeline timeline = test::timeline(
        3, {test::mediaSpan(1, 0, 1, media(pictureA)), test::sourceSpan(2, 0, 1),
            test::mediaSpan(3, 0, 1, media(pictureB)), test::mediaSpan(4, 0, 2, media(pictureA))});
    const QString key =
        BaseTimelineService::cacheKey(source, timeline, QStringLiteral("audio-v2-1"));

    const FileFacts facts = *FileFacts::read(source);
    const QString a = facts.resolvedPath + u'|' + QString::number(facts.size) + u'|' +
                      facts.modificationTimeText() + QStringLiteral("|audio-v2-1|");
    const QString b = TrackingReprojection::sourceIdentity(source) + u'|' +
                      TrackingReprojection::clockIdentity(timeline, 3) + QStringLiteral("|5");
    EXPECT_EQ(key, Digest::sha256((a + b + TrackingReprojection::sourceIdentity(pictureB) +
                                   TrackingReprojection::sourceIdentity(pictureA))
                                      .toUtf8()));
    EXPECT_EQ(key.size(), 64);

    EXPECT_EQ(BaseTimelineService::cacheKey(source, timeline, QStringLiteral("audio-v2-1")), key);
    EXPECT_NE(BaseTimelineService::cacheKey(source, timeline, QStringLiteral("audio-v2-silent")),
              key);
    EXPECT_NE(BaseTimelineService::cacheKey(source, test::timeline(3, {test::sourceSpan(2, 0, 1)}),
                                            QStringLiteral("audio-v2-1")),
              key);
    {
        QFile picture(pictureB);
        ASSERT_TRUE(picture.open(QIODevice::Append));
        picture.write("more");
    }
    const QString afterPicture =
        BaseTimelineService::cacheKey(source, timeline, QStringLiteral("audio-v2-1"));
    EXPECT_NE(afterPicture, key);
    {
        QFile touched(source);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                        QFileDevice::FileModificationTime));
    }
    EXPECT_NE(BaseTimelineService::cacheKey(source, timeline, QStringLiteral("audio-v2-1")),
              afterPicture);
    EXPECT_THROW(BaseTimelineService::cacheKey(folder.filePath(QStringLiteral("none.mp4")),
                                               timeline, QStringLiteral("audio-v2-1")),
                 SourceIdentityError);
}

TEST(BaseTimelinePublishTest, OnlyFilesOverSixtyFourBytesArePublishedAndAFailedMoveNamesIt) {
    QTemporaryDir folder;
    const QString staged = folder.filePath(QStringLiteral(".staged"));
    const QString destination = folder.filePath(QStringLiteral("result.caf"));
    const CancellationTokenPtr token = CancellationToken::create();
    writeBytes(staged, 64);
    try {
        BaseTimelineService::publish(staged, destination, *token);
        ADD_FAILURE() << "64 bytes published";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::malformedProbeOutput);
    }
    EXPECT_FALSE(QFile::exists(destination));
    writeBytes(staged, 65);
    BaseTimelineService::publish(staged, destination, *token);
    EXPECT_EQ(QFileInfo(destination).size(), 65);
    EXPECT_FALSE(QFile::exists(staged));

    // A move that the file system refuses (here: onto a folder that holds a file).
    const QString occupied = folder.filePath(QStringLiteral("occupied"));
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/inside")));
    writeBytes(staged, 65);
    try {
        BaseTimelineService::publish(staged, occupied, *token);
        ADD_FAILURE() << "moved onto a folder";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.path(), occupied);
    }
    EXPECT_TRUE(QFile::exists(staged));

    token->cancel();
    EXPECT_THROW(BaseTimelineService::publish(staged, destination, *token), CancelledError);
    EXPECT_EQ(QFileInfo(destination).size(), 65);
}

TEST(BaseTimelineReferenceTest, IsFloatStereoAsLongAsTheTimelineAndSilentOverBlack) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    LoggedFFmpeg ffmpeg;
    const QString source = test::MediaFixtures::standard();
    // 0–1 s of the tone, 0.5 s of black, 2–3 s.
    const BaseTimeline timeline = test::timeline(
        3, {test::sourceSpan(1, 0, 1), test::blackSpan(2, 0.5), test::sourceSpan(3, 2, 3)});
    const QString result = reference(source, timeline, 1, ffmpeg.tools(), cache.path());
    EXPECT_TRUE(QFileInfo(result).fileName().startsWith(QStringLiteral("base-reference-")));
    EXPECT_TRUE(result.endsWith(QStringLiteral(".caf")));

    const QJsonObject answer = test::probe(result);
    const QJsonObject stream = test::firstStream(answer, QStringLiteral("audio"));
    EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("48000"));
    EXPECT_EQ(stream[QStringLiteral("channels")].toInt(), 2);
    EXPECT_NEAR(test::formatDuration(answer), 2.5, 0.001);

    // The black half second is digital silence over exactly its samples; the tone sounds up to
    // it and right after it.
    const std::vector<float> black = samples(result, 48000, 24000);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](float value) { return value == 0; }));
    EXPECT_GT(peak(samples(result, 48000 - 48, 48)), 0.05f);
    EXPECT_GT(peak(samples(result, 72000, 48)), 0.05f);

    // One run: the first slice read from the start, the black made by the graph, the third
    // slice read from source 2 s for its 1 s.
    const std::vector<QStringList> runs = ffmpeg.runs();
    ASSERT_EQ(runs.size(), 1u);
    const QStringList& run = runs[0];
    EXPECT_EQ(run.indexOf(QStringLiteral("-ss")), run.lastIndexOf(QStringLiteral("-ss")));
    EXPECT_EQ(run.mid(run.indexOf(QStringLiteral("-ss")), 5),
              (QStringList{"-ss", "2.000000", "-t", "1.000000", "-i"}));
    const QString graph = run.at(run.indexOf(QStringLiteral("-filter_complex")) + 1);
    EXPECT_TRUE(graph.contains(QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=start=0,")));
    EXPECT_TRUE(graph.endsWith(QStringLiteral("[p0][p1][p2]concat=n=3:v=0:a=1[joined]")));
    EXPECT_TRUE(cache.path() == QFileInfo(result).path());
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(result).fileName()});

    // Asked again: the cached file, no process.
    EXPECT_EQ(reference(source, timeline, 1, ffmpeg.tools(), cache.path()), result);
    EXPECT_EQ(ffmpeg.runs().size(), 1u);
    // A cached file of 64 bytes is no file: it is made again.
    writeBytes(result, 64);
    EXPECT_EQ(reference(source, timeline, 1, ffmpeg.tools(), cache.path()), result);
    EXPECT_EQ(ffmpeg.runs().size(), 2u);
    EXPECT_GT(QFileInfo(result).size(), 64);
}

TEST(BaseTimelineReferenceTest, PartArgumentsFollowTheStreamAndTheSliceStart) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    LoggedFFmpeg ffmpeg;
    // A mono stream is spread to both sides; a slice from 12.5 s seeks there before the input
    // (the 3 s file has no sound there: the part is silence of the slice's length).
    const BaseTimeline timeline =
        test::timeline(20, {test::sourceSpan(1, 0, 0.5), test::sourceSpan(2, 12.5, 13)});
    const QString result = reference(monoSource(), timeline, 1, ffmpeg.tools(), cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(result)), 1.0, 0.001);
    const std::vector<QStringList> runs = ffmpeg.runs();
    ASSERT_EQ(runs.size(), 1u);
    const QStringList& run = runs[0];
    EXPECT_EQ(run.mid(run.indexOf(QStringLiteral("-t")) - 1, 4),
              (QStringList{"-y", "-t", "0.500000", "-i"}));
    EXPECT_EQ(run.mid(run.indexOf(QStringLiteral("-ss")), 5),
              (QStringList{"-ss", "12.500000", "-t", "0.500000", "-i"}));
    const QString graph = run.at(run.indexOf(QStringLiteral("-filter_complex")) + 1);
    for (const char* input : {"[0:1]", "[1:1]"})
        EXPECT_TRUE(graph.contains(QLatin1String(input) +
                                   QStringLiteral("atrim=start=0,pan=stereo|c0=c0|c1=c0,"
                                                  "aresample=48000:first_pts=0,apad,"
                                                  "atrim=duration=0.500000,")))
            << graph.toStdString();
    EXPECT_GT(peak(samples(result, 0, 24000)), 0.05f);
    EXPECT_EQ(peak(samples(result, 24000, 24000)), 0.0f);
}

TEST(BaseTimelineReferenceTest, SlicesSharingAnInputKeepEverySampleOfTheirStretch) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    LoggedFFmpeg ffmpeg;
    // 20 s of sound that differs at every sample and between the sides, as lossless PCM: the
    // soundtrack must hold the source's own samples.
    const QString source = test::MediaFixtures::make(
        QStringLiteral("sweep-pcm-20s.mov"),
        {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=20", "-f", "lavfi", "-i",
         "aevalsrc='0.4*sin(2*PI*(100+40*t)*t)|0.3*sin(2*PI*(900-30*t)*t)':s=48000:d=20", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    // Read on by the first input: 4–5 s and 6–7 s. Earlier than that input has reached: 1–2 s
    // opens a second, which goes on with 3–3.5 s and 4.5–5 s (read twice, overlapping the
    // first slice). Far ahead of both: 15–16 s opens a third.
    const BaseTimeline timeline = test::timeline(
        20, {test::sourceSpan(1, 4, 5), test::sourceSpan(2, 6, 7), test::sourceSpan(3, 1, 2),
             test::sourceSpan(4, 3, 3.5), test::sourceSpan(5, 4.5, 5), test::blackSpan(6, 0.5),
             test::sourceSpan(7, 15, 16)});
    const QString result = reference(source, timeline, 1, ffmpeg.tools(), cache.path());
    ASSERT_EQ(ffmpeg.runs().size(), 1u);
    EXPECT_EQ(ffmpeg.runs()[0].count(QStringLiteral("-i")), 3);
    EXPECT_NEAR(test::formatDuration(test::probe(result)), 5.5, 0.001);

    const auto second = [](double seconds) { return std::int64_t(std::llround(seconds * 48000)); };
    for (const BaseTimelineSlice& slice : timeline.slices()) {
        const std::int64_t count = second(slice.duration());
        const std::vector<float> made = samples(result, second(slice.displayStart), count);
        if (slice.isBlack) {
            EXPECT_EQ(peak(made), 0.0f);
            continue;
        }
        EXPECT_EQ(made, samples(source, second(slice.sourceStart), count))
            << "the slice from source " << slice.sourceStart << " s";
    }
}

TEST(BaseTimelineReferenceTest, WithoutStreamOrSpansTheSoundtrackIsSilence) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const MediaTools tools = ToolLocator::locateMediaTools();
    const QString silent =
        reference(test::MediaFixtures::noAudio(),
                  test::timeline(3, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, 3)}),
                  std::nullopt, tools, cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(silent)), 2.0, 0.001);
    EXPECT_EQ(peak(samples(silent, 0, 96000)), 0.0f);

    const QString empty =
        reference(test::MediaFixtures::standard(), test::timeline(3, {}), 1, tools, cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(empty)), 0.001, 0.0005);
    EXPECT_NE(empty, silent);
}

TEST(BaseTimelineReferenceTest, AnInsertedPictureIsSilentWithoutThePan) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    LoggedFFmpeg ffmpeg;
    const BaseTimelineSource picture{test::squarePicture(), BaseTimelineSource::maximumDuration,
                                     true};
    const BaseTimeline timeline =
        test::timeline(3, {test::sourceSpan(1, 0, 1), test::mediaSpan(2, 0, 0.5, picture),
                           test::sourceSpan(3, 2, 3)});
    const QString result = reference(monoSource(), timeline, 1, ffmpeg.tools(), cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(result)), 2.5, 0.001);
    EXPECT_GT(peak(samples(result, 0, 47000)), 0.05f);
    EXPECT_EQ(peak(samples(result, 48500, 23000)), 0.0f);
    EXPECT_GT(peak(samples(result, 73000, 47000)), 0.05f);
    // The slices read the intermediates (whose own making spreads the mono stream): no pan, and
    // the chosen stream is each intermediate's first audio stream.
    const std::vector<QStringList> runs = ffmpeg.runs();
    const auto joining = std::find_if(runs.begin(), runs.end(), [](const QStringList& run) {
        return run.contains(QStringLiteral("-filter_complex"));
    });
    ASSERT_NE(joining, runs.end());
    const QString graph = joining->at(joining->indexOf(QStringLiteral("-filter_complex")) + 1);
    EXPECT_FALSE(graph.contains(QStringLiteral("pan=")));
    for (const char* input : {"[0:1]atrim", "[1:1]atrim", "[2:1]atrim"})
        EXPECT_TRUE(graph.contains(QLatin1String(input))) << graph.toStdString();
    EXPECT_EQ(joining->count(QStringLiteral("-i")), 3);
}

TEST(BaseTimelineReferenceTest, AFailedRunLeavesTheCacheAsItWas) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    QTemporaryDir programs;
    test::FakeProgram failing;
    failing.exitCode = 1;
    failing.standardError = QStringLiteral("Disk quota exceeded");
    MediaTools tools = ToolLocator::locateMediaTools();
    tools.ffmpeg = failing.write(programs.path(), QStringLiteral("ffmpeg"));
    const BaseTimeline timeline = test::timeline(3, {test::sourceSpan(1, 0, 1)});
    // A broken entry of the same key, to be made again.
    const QString entry = QStringLiteral("base-reference-") +
                          BaseTimelineService::cacheKey(test::MediaFixtures::standard(), timeline,
                                                        QStringLiteral("audio-v2-1")) +
                          QStringLiteral(".caf");
    writeBytes(QDir(cache.path()).filePath(entry), 64);
    try {
        reference(test::MediaFixtures::standard(), timeline, 1, tools, cache.path());
        ADD_FAILURE() << "no failure";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("Disk quota exceeded")));
    }
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{entry});
    EXPECT_EQ(QFileInfo(QDir(cache.path()).filePath(entry)).size(), 64);

    try {
        reference(test::MediaFixtures::standard(), test::timeline(3, {test::sourceSpan(1, 2, 1)}),
                  1, tools, cache.path());
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    }
}

} // namespace
} // namespace morvane

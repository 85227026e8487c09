#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/CancelledError.h"
#include "platform/FileFacts.h"
#include "platform/NumberText.h"
#include "platform/av/AudioReader.h"
#include "platform/av/MediaError.h"
#include "platform/crypto/Digest.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/LoggedFFmpeg.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "support/SmallDisk.h"
#include "timeline/ClockIdentity.h"
#include "tools/FileSystemError.h"
#include "tools/SourceIdentity.h"
#include "tools/SourceIdentityError.h"
#include "tools/ToolLocator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

TEST(BaseTimelineReferenceTest, IsFloatStereoAsLongAsTheTimelineSilentOverBlackAndCached) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const QString source = test::MediaFixtures::standard();
    // 0–1 s of the tone, 0.5 s of black, 2–3 s. No tools at all: a timeline of the source's own
    // pieces is made without starting a process.
    const BaseTimeline timeline = test::timeline(
        3, {test::sourceSpan(1, 0, 1), test::blackSpan(2, 0.5), test::sourceSpan(3, 2, 3)});
    const QString result = reference(source, timeline, 1, MediaTools{}, cache.path());
    EXPECT_TRUE(QFileInfo(result).fileName().startsWith(QStringLiteral("base-reference-")));
    EXPECT_TRUE(result.endsWith(QStringLiteral(".caf")));
    EXPECT_EQ(QFileInfo(result).path(), cache.path());

    const QJsonObject answer = test::probe(result);
    EXPECT_EQ(answer[QStringLiteral("format")].toObject()[QStringLiteral("format_name")].toString(),
              QStringLiteral("caf"));
    const QJsonObject stream = test::firstStream(answer, QStringLiteral("audio"));
    EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("48000"));
    EXPECT_EQ(stream[QStringLiteral("channels")].toInt(), 2);
    EXPECT_NEAR(test::formatDuration(answer), 2.5, 0.001);
    EXPECT_EQ(stream[QStringLiteral("duration_ts")].toInteger(), 120000);

    // The black half second is digital silence over exactly its samples; the tone sounds up to
    // it and right after it.
    const std::vector<float> black = samples(result, 48000, 24000);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](float value) { return value == 0; }));
    EXPECT_GT(peak(samples(result, 48000 - 48, 48)), 0.05f);
    EXPECT_GT(peak(samples(result, 72000, 48)), 0.05f);
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(result).fileName()});

    // Asked again: the cached file as it is, whatever it holds, while it is over 64 bytes.
    writeBytes(result, 65);
    EXPECT_EQ(reference(source, timeline, 1, MediaTools{}, cache.path()), result);
    EXPECT_EQ(QFileInfo(result).size(), 65);
    // A cached file of 64 bytes is no file: it is made again.
    writeBytes(result, 64);
    EXPECT_EQ(reference(source, timeline, 1, MediaTools{}, cache.path()), result);
    EXPECT_NEAR(test::formatDuration(test::probe(result)), 2.5, 0.001);
    EXPECT_TRUE(temporary.entries().isEmpty());
}

// 20 s of sound that differs at every sample and between the sides.
const char* const sweep =
    "aevalsrc='0.4*sin(2*PI*(100+40*t)*t)|0.3*sin(2*PI*(900-30*t)*t)':s=48000:d=20";

// Pieces in every relation to each other: from the start, from 12.5 s, split pieces that go on
// from each other, a piece earlier in the source than the one before it, pieces overlapping
// and repeating one another, black between them, one running past the end of the sound, and
// lengths that are no whole number of samples.
BaseTimeline piecesOfEveryKind() {
    return test::timeline(21, {test::sourceSpan(1, 0, 0.7), test::sourceSpan(2, 12.5, 13.5),
                               test::sourceSpan(3, 13.5, 14.25), test::sourceSpan(4, 1, 2),
                               test::sourceSpan(5, 1.5, 2.5), test::blackSpan(6, 0.333333),
                               test::sourceSpan(7, 12.5, 13.5),
                               test::sourceSpan(8, 7.0000104, 7.3333437),
                               test::sourceSpan(9, 19.5, 21)});
}

// Each slice of `soundtrack` against `whole`, the whole source decoded from its start in one
// read: the largest difference of any sample, black slices measured against silence.
float largestDifference(const QString& soundtrack, const BaseTimeline& timeline,
                        const std::vector<float>& whole) {
    const auto sample = [](double seconds) { return std::int64_t(std::llround(seconds * 48000)); };
    float largest = 0;
    for (const BaseTimelineSlice& slice : timeline.slices()) {
        const std::int64_t from = sample(slice.displayStart);
        const std::int64_t count = sample(slice.displayEnd) - from;
        const std::vector<float> made = samples(soundtrack, from, count);
        const std::int64_t source = slice.isBlack ? -1 : sample(slice.sourceStart);
        for (std::int64_t i = 0; i < count * 2; ++i) {
            const std::int64_t at = source * 2 + i;
            const float expected =
                source >= 0 && at < std::int64_t(whole.size()) ? whole[std::size_t(at)] : 0.0f;
            largest = std::max(largest, std::abs(made[std::size_t(i)] - expected));
        }
    }
    return largest;
}

TEST(BaseTimelineReferenceTest, EverySliceHoldsTheSourcesOwnSamples) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const BaseTimeline timeline = piecesOfEveryKind();
    struct Case {
        const char* name;
        QStringList codec;
        float tolerance;
    };
    // Lossless PCM must come out bit for bit. AAC is decoded again after every seek from a tenth
    // of a second early, so that the decoder's overlap is rebuilt by the slice's first sample:
    // without noise substitution its pieces equal a decoding of the whole file from the start
    // bit for bit. With it (the encoder's default) the decoder draws the substituted noise from
    // a generator whose state depends on everything decoded before, so noise bands differ a
    // little after a seek (measured: at most 1.2e-5, below -98 dB).
    for (const Case& format :
         {Case{"sweep-pcm-20s.mov", {"-c:a", "pcm_s16le"}, 0.0f},
          Case{"sweep-aac-plain-20s.mp4", {"-c:a", "aac", "-aac_pns", "0"}, 0.0f},
          Case{"sweep-aac-20s.mp4", {"-c:a", "aac"}, 1e-4f}}) {
        SCOPED_TRACE(format.name);
        const QString source = test::MediaFixtures::make(
            QString::fromLatin1(format.name),
            QStringList{"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=20", "-f", "lavfi", "-i",
                        sweep, "-c:v", "libx264", "-pix_fmt", "yuv420p"} +
                format.codec);
        const QString result = reference(source, timeline, 1, MediaTools{}, cache.path());
        const QJsonObject stream = test::firstStream(test::probe(result), QStringLiteral("audio"));
        EXPECT_EQ(stream[QStringLiteral("duration_ts")].toInteger(),
                  std::llround(timeline.duration() * 48000));
        const std::vector<float> whole = samples(source, 0, 21 * 48000);
        EXPECT_LE(largestDifference(result, timeline, whole), format.tolerance);
        // The sides stay apart.
        EXPECT_NE(samples(result, 1000, 1)[0], samples(result, 1000, 1)[1]);
    }
}

TEST(BaseTimelineReferenceTest, AMonoStreamSoundsOnBothSidesAtItsOwnLevel) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    // The sine is 1/8 of full scale. A slice from 12.5 s lies past the end of the 3 s file's
    // sound: silence of the slice's length.
    const BaseTimeline timeline =
        test::timeline(20, {test::sourceSpan(1, 0.25, 1.25), test::sourceSpan(2, 12.5, 13)});
    const QString result = reference(monoSource(), timeline, 1, MediaTools{}, cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(result)), 1.5, 0.001);
    const std::vector<float> tone = samples(result, 0, 48000);
    float left = 0;
    for (std::size_t i = 0; i < tone.size(); i += 2) {
        ASSERT_EQ(tone[i], tone[i + 1]) << "frame " << i / 2;
        left = std::max(left, std::abs(tone[i]));
    }
    EXPECT_NEAR(left, 0.125, 0.01);
    EXPECT_EQ(peak(samples(result, 48000, 24000)), 0.0f);
}

TEST(BaseTimelineReferenceTest, WithoutStreamOrSpansTheSoundtrackIsSilence) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const QString silent =
        reference(test::MediaFixtures::noAudio(),
                  test::timeline(3, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, 3)}),
                  std::nullopt, MediaTools{}, cache.path());
    EXPECT_NEAR(test::formatDuration(test::probe(silent)), 2.0, 0.001);
    const std::vector<float> all = samples(silent, 0, 96000);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](float value) { return value == 0; }));

    const QString empty = reference(test::MediaFixtures::standard(), test::timeline(3, {}), 1,
                                    MediaTools{}, cache.path());
    const QJsonObject answer = test::probe(empty);
    EXPECT_NEAR(test::formatDuration(answer), 0.001, 0.0005);
    EXPECT_EQ(
        test::firstStream(answer, QStringLiteral("audio"))[QStringLiteral("channels")].toInt(), 2);
    EXPECT_NE(empty, silent);
}

TEST(BaseTimelineReferenceTest, AnInsertedPictureIsSilentBetweenTheSourcesSound) {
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
    // The source's slices come from their intermediates, whose making spreads the mono stream
    // at its own level.
    const std::vector<float> first = samples(result, 12000, 35000);
    EXPECT_NEAR(peak(first), 0.125, 0.01);
    for (std::size_t i = 0; i < first.size(); i += 2)
        ASSERT_EQ(first[i], first[i + 1]) << "frame " << i / 2;
    EXPECT_EQ(peak(samples(result, 48000, 24000)), 0.0f);
    EXPECT_NEAR(peak(samples(result, 73000, 47000)), 0.125, 0.01);
    // The programs make the three intermediates and nothing else: the joining is ours.
    const std::vector<QStringList> runs = ffmpeg.runs();
    EXPECT_EQ(runs.size(), 3u);
    for (const QStringList& run : runs)
        EXPECT_FALSE(run.last().endsWith(QStringLiteral(".caf"))) << run.join(u' ').toStdString();
}

// What a failure leaves: the work folder gone, the cached entry as it was, the error the
// caller's own.
class ReferenceFailureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cache.isValid()); }

    // A broken entry of the key of `timeline` on the standard source, to be made again.
    QString brokenEntry(const QString& directory, const BaseTimeline& timeline) {
        const QString entry = QDir(directory).filePath(
            QStringLiteral("base-reference-") +
            BaseTimelineService::cacheKey(test::MediaFixtures::standard(), timeline,
                                          QStringLiteral("audio-v3-1")) +
            QStringLiteral(".caf"));
        writeBytes(entry, 64);
        return entry;
    }

    void expectOnly(const QString& directory, const QString& entry) {
        EXPECT_EQ(QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(entry).fileName()});
        EXPECT_EQ(QFileInfo(entry).size(), 64);
    }

    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const BaseTimeline timeline = test::timeline(3, {test::sourceSpan(1, 0, 1)});
};

TEST_F(ReferenceFailureTest, AnIntermediateThatCannotBeMadeNamesTheProgram) {
    QTemporaryDir programs;
    test::FakeProgram failing;
    failing.exitCode = 1;
    failing.standardError = QStringLiteral("Disk quota exceeded");
    MediaTools tools = ToolLocator::locateMediaTools();
    tools.ffmpeg = failing.write(programs.path(), QStringLiteral("ffmpeg"));
    const BaseTimeline withPicture = test::timeline(
        3, {test::sourceSpan(1, 0, 1),
            test::mediaSpan(2, 0, 0.5,
                            {test::squarePicture(), BaseTimelineSource::maximumDuration, true})});
    const QString entry = brokenEntry(cache.path(), withPicture);
    try {
        reference(test::MediaFixtures::standard(), withPicture, 1, tools, cache.path());
        ADD_FAILURE() << "no failure";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        // The program's words tell the cause; they stay for the log.
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Не удалось записать результат: на диске недостаточно места."));
        EXPECT_TRUE(error.details().contains(QStringLiteral("Disk quota exceeded")));
    }
    expectOnly(cache.path(), entry);

    tools.ffmpeg.reset();
    try {
        reference(test::MediaFixtures::standard(), withPicture, 1, tools, cache.path());
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::missingTool);
    }
    try {
        reference(test::MediaFixtures::standard(), test::timeline(3, {test::sourceSpan(1, 2, 1)}),
                  1, tools, cache.path());
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    }
    expectOnly(cache.path(), entry);
}

TEST_F(ReferenceFailureTest, AnUnreadableSourceOrStreamSaysWhichInRussian) {
    // The standard file cut short before its index: no media to open.
    const QString cut = QDir(cache.path()).filePath(QStringLiteral("cut.mp4"));
    {
        QFile whole(test::MediaFixtures::standard());
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile part(cut);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(whole.read(whole.size() / 2));
    }
    const QString folder = cache.filePath(QStringLiteral("reference"));
    struct Case {
        QString source;
        int stream;
        QString message;
    };
    for (const Case& bad : {Case{cut, 1, QStringLiteral("Не удалось открыть медиафайл (") + cut},
                            Case{test::MediaFixtures::standard(), 7,
                                 QStringLiteral("В файле нет такой звуковой дорожки (") +
                                     test::MediaFixtures::standard()},
                            Case{test::MediaFixtures::standard(), 0,
                                 QStringLiteral("В файле нет такой звуковой дорожки (") +
                                     test::MediaFixtures::standard()}}) {
        SCOPED_TRACE(bad.stream);
        try {
            reference(bad.source, timeline, bad.stream, MediaTools{}, folder);
            ADD_FAILURE() << "no failure";
        } catch (const av::MediaError& error) {
            EXPECT_TRUE(error.errorDescription().startsWith(bad.message))
                << error.errorDescription().toStdString();
        }
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

TEST_F(ReferenceFailureTest, ACancelledCallLeavesNothing) {
    const QString entry = brokenEntry(cache.path(), timeline);
    const CancellationTokenPtr token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(
        waitForTask(BaseTimelineService::audioReference(test::MediaFixtures::standard(), timeline,
                                                        1, MediaTools{}, cache.path(), token)),
        CancelledError);
    expectOnly(cache.path(), entry);
}

TEST_F(ReferenceFailureTest, AFullDiskNamesTheEntryAndKeepsTheOldOne) {
    const QString disk = cache.filePath(QStringLiteral("disk"));
    const test::SmallDisk small(disk);
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
    const QString entry = brokenEntry(disk, timeline);
    try {
        // A second of sound is 384 000 bytes: more than the disk holds.
        reference(test::MediaFixtures::standard(), timeline, 1, MediaTools{}, disk);
        ADD_FAILURE() << "no failure";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorNumber(), ENOSPC);
        EXPECT_EQ(error.path(), entry);
        EXPECT_TRUE(error.errorDescription().startsWith(
            QStringLiteral("Не удалось записать файл «%1»: ").arg(entry)))
            << error.errorDescription().toStdString();
    }
    expectOnly(disk, entry);
}

} // namespace
} // namespace morvane

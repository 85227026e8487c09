/*
 * Checks how VideoAudioMixService reads ffprobe's JSON (numbers, audio stream indices, channel
 * counts, durations) and how it gives a file an identity. Where odd answers matter, a fake ffprobe
 * written to a temporary folder prints chosen JSON; elsewhere the real ffprobe runs on media
 * fixtures. waitForTask turns the asynchronous calls into plain results or exceptions, so a test
 * can compare them at once. Refusals arrive as VideoAudioMixError, and several tests compare the
 * Russian message word for word, so rewording a message means changing them too.
 */
#include "audio/VideoAudioMixService.h"

#include "audio/VideoAudioMixError.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// A string must be a number from its first character to its last: a leading space or a trailing
// unit gives no value, while hexadecimal "0x10" is read as 16. JSON numbers are taken as they are;
// a JSON null and a null pointer both mean no value.
TEST(VideoAudioMixServiceTest, NumbersOfProbeAnswers) {
    const auto number = [](const Json& value) { return VideoAudioMixService::number(&value); };
    EXPECT_EQ(number(Json("12.500000")), 12.5);
    EXPECT_EQ(number(Json(" 12.5")), std::nullopt);
    EXPECT_EQ(number(Json("12.5s")), std::nullopt);
    EXPECT_EQ(number(Json("0x10")), 16.0);
    EXPECT_EQ(number(Json(3)), 3.0);
    EXPECT_EQ(number(Json(nullptr)), std::nullopt);
    EXPECT_EQ(VideoAudioMixService::number(nullptr), std::nullopt);
}

TEST(VideoAudioMixServiceTest, IdentityFollowsLinksAndRefusesFolders) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.wav"));
    // The unnamed QFile creates an empty file and closes it at the end of this statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = folder.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(VideoAudioMixService::identity(file), VideoAudioMixService::identity(link));
    // The pattern is anchored at both ends, so a longer or shorter digest fails as well as
    // uppercase digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(VideoAudioMixService::hash(Json(VideoAudioMixService::identity(file))))
                    .hasMatch());
    try {
        VideoAudioMixService::identity(folder.path());
        // Reached only when identity() returns; without this line the test would pass although
        // nothing was thrown.
        ADD_FAILURE() << "a folder has no identity";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Аудиофайл недоступен: ") +
                                       QFileInfo(folder.path()).fileName() +
                                       QStringLiteral(". Укажите исходник заново."));
    }
}

TEST(VideoAudioMixServiceTest, AudioStreamsAndChannels) {
    const QString ffprobe = *ToolLocator::locateMediaTools().ffprobe;
    const QString file = MediaFixtures::twoAudioStreams();
    const auto token = CancellationToken::create();
    // Indices are positions in the container, not counts among the audio streams: the audio here
    // sits at 1 and 2, so asking for the channels of stream 0 is an error and not a count of zero.
    EXPECT_EQ(waitForTask(VideoAudioMixService::originalAudioStreamIndices(file, ffprobe, token)),
              (std::vector<std::int64_t>{1, 2}));
    EXPECT_GE(waitForTask(VideoAudioMixService::audioChannelCount(file, 1, ffprobe, token)), 1);
    EXPECT_THROW(waitForTask(VideoAudioMixService::audioChannelCount(file, 0, ffprobe, token)),
                 VideoAudioMixError);
}

} // namespace

namespace {

// inspect() on a real file whose ffprobe answer is `answer` (a stand-in ffprobe prints it).
VideoAudioSourceInfo inspectWith(const QTemporaryDir& folder, const QString& answer) {
    const QString file = folder.filePath(QStringLiteral("clip.wav"));
    FakeProgram program;
    program.standardOutput = answer;
    // The probe cache keys answers by the file's identity: the file's content (and so its size)
    // is the answer, so that every answer has an identity of its own.
    QFile created(file);
    // WriteOnly truncates, so nothing of the previous answer remains at this path, which all calls
    // with the same folder share.
    created.open(QIODevice::WriteOnly);
    created.write(answer.toUtf8());
    // Closing flushes the buffered bytes, so the file has its final size before inspect() looks at
    // it.
    created.close();
    return waitForTask(
        VideoAudioMixService::inspect(file, program.write(folder.path(), QStringLiteral("ffprobe")),
                                      CancellationToken::create()));
}

TEST(VideoAudioMixServiceTest, InspectTakesTheFirstAudioStreamAndAUsableDuration) {
    QTemporaryDir folder;
    const auto answer = [](const char* streams, const char* format) {
        return QStringLiteral(R"({"streams":[%1],"format":%2})")
            .arg(QString::fromUtf8(streams), QString::fromUtf8(format));
    };
    // Stream 0 is skipped because it is data. Stream 1 is taken, but its "N/A" is no number, so
    // the duration falls back to the container's 12.5.
    const VideoAudioSourceInfo info = inspectWith(folder, answer(R"({"index":0,"codec_type":"data"},
                          {"index":1,"codec_type":"audio","codec_name":"aac",
                           "sample_rate":"44100","channels":2,"duration":"N/A"})",
                                                                 R"({"duration":"12.500000"})"));
    EXPECT_EQ(info.path, folder.filePath(QStringLiteral("clip.wav")));
    EXPECT_EQ(info.streamIndex, 1);
    EXPECT_EQ(info.duration, 12.5);
    EXPECT_EQ(info.codec, QStringLiteral("aac"));
    EXPECT_EQ(info.sampleRate, 44'100);
    EXPECT_EQ(info.channels, 2);
    // The reverse case: the container has no duration, so the stream's 2.25 counts. A missing
    // codec becomes "unknown", a missing sample rate or channel count 0.
    const VideoAudioSourceInfo bare =
        inspectWith(folder, answer(R"({"index":3,"codec_type":"audio","duration":"2.25"})", "{}"));
    EXPECT_EQ(bare.duration, 2.25);
    EXPECT_EQ(bare.codec, QStringLiteral("unknown"));
    EXPECT_EQ(bare.sampleRate, 0);
    EXPECT_EQ(bare.channels, 0);

    // The refusals, in order: a stream duration of "0", which does not fall back to the
    // container's 12.5; no audio stream; an index given as a string, although durations may be
    // strings; no stream list at all.
    for (const QString& refused :
         {answer(R"({"index":1,"codec_type":"audio","duration":"0"})", R"({"duration":"12.5"})"),
          answer(R"({"index":0,"codec_type":"video","duration":"3"})", R"({"duration":"3"})"),
          answer(R"({"index":"1","codec_type":"audio","duration":"3"})", R"({"duration":"3"})"),
          QStringLiteral(R"({"format":{"duration":"3"}})")}) {
        try {
            inspectWith(folder, refused);
            ADD_FAILURE() << refused.toStdString();
        } catch (const VideoAudioMixError& error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("В файле не найдена аудиодорожка с доступной длительностью."));
        }
    }
}

TEST(VideoAudioMixServiceTest, SourceDurationOfARealFileAndOfNone) {
    const QString ffprobe = *ToolLocator::locateMediaTools().ffprobe;
    const auto token = CancellationToken::create();
    EXPECT_NEAR(waitForTask(VideoAudioMixService::sourceDuration(MediaFixtures::standard(), ffprobe,
                                                                 token)),
                3.0, 0.05);
    const VideoAudioSourceInfo info =
        waitForTask(VideoAudioMixService::inspect(MediaFixtures::standard(), ffprobe, token));
    EXPECT_EQ(info.streamIndex, 1);
    EXPECT_EQ(info.codec, QStringLiteral("aac"));
    QTemporaryDir folder;
    FakeProgram program;
    // "inf" may parse as a number but is no usable length, so sourceDuration() has to refuse it
    // with its own message, different from that of inspect().
    program.standardOutput = QStringLiteral(R"({"streams":[],"format":{"duration":"inf"}})");
    const QString file = folder.filePath(QStringLiteral("a.wav"));
    QFile(file).open(QIODevice::WriteOnly);
    try {
        waitForTask(VideoAudioMixService::sourceDuration(
            file, program.write(folder.path(), QStringLiteral("ffprobe")), token));
        ADD_FAILURE() << "an infinite duration was taken";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Не удалось определить длительность исходного видео."));
    }
}

} // namespace

#include "audio/VideoAudioMixService.h"

#include "audio/VideoAudioMixError.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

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
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = folder.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(VideoAudioMixService::identity(file), VideoAudioMixService::identity(link));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(VideoAudioMixService::hash(Json(VideoAudioMixService::identity(file))))
                    .hasMatch());
    try {
        VideoAudioMixService::identity(folder.path());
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
    EXPECT_EQ(waitForTask(VideoAudioMixService::originalAudioStreamIndices(file, ffprobe, token)),
              (std::vector<std::int64_t>{1, 2}));
    EXPECT_GE(waitForTask(VideoAudioMixService::audioChannelCount(file, 1, ffprobe, token)), 1);
    EXPECT_THROW(waitForTask(VideoAudioMixService::audioChannelCount(file, 0, ffprobe, token)),
                 VideoAudioMixError);
}

} // namespace

/*
 * Checks what VideoMediaComposition::inspect reports about a file and how it fails. For a usable
 * file it returns kind, duration and shown size; otherwise it throws a VideoMediaError whose case
 * and Russian message are compared. Sources come from MediaFixtures or are written into a
 * temporary folder that lives as long as the test.
 */
#include "media/VideoMediaComposition.h"

#include "media/VideoMediaError.h"
#include "support/MediaFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using Info = VideoMediaComposition::SourceInfo;
using Case = VideoMediaError::Case;

// Returns a value, so it can't use ASSERT_TRUE, which needs a void function. The QFile closes and
// flushes when it goes out of scope, so the bytes are on disk before the caller uses the path.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The case and the message of the error the probe throws, or a failure when it throws none.
void expectError(const QString& path, Case expected, const QString& message) {
    try {
        VideoMediaComposition::inspect(path);
        // Reached when inspect returns normally. An exception of another type isn't caught here
        // and fails the test through GoogleTest.
        ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), expected) << path.toStdString();
        EXPECT_EQ(error.errorDescription(), message);
    }
}

TEST(VideoMediaComposition, ProbesPicturesAndVideosMadeByFfmpeg) {
    // A picture has duration 0, so the whole Info can be compared exactly; video durations below
    // get a tolerance of 0.05 s.
    EXPECT_EQ(VideoMediaComposition::inspect(test::MediaFixtures::stillPicture()),
              (Info{VideoMediaKind::image, 0, 320, 240}));
    const Info standard = VideoMediaComposition::inspect(test::MediaFixtures::standard());
    EXPECT_EQ(standard.kind, VideoMediaKind::video);
    EXPECT_NEAR(standard.duration, 3, 0.05);
    EXPECT_EQ(standard.width, 320);
    EXPECT_EQ(standard.height, 240);
    // A missing audio stream is no error, unlike the missing video stream tested further down.
    const Info silent = VideoMediaComposition::inspect(test::MediaFixtures::noAudio());
    EXPECT_EQ(silent.kind, VideoMediaKind::video);
    EXPECT_NEAR(silent.duration, 3, 0.05);
    // The display rotation turns the shown size.
    const Info rotated = VideoMediaComposition::inspect(test::MediaFixtures::rotated90());
    EXPECT_EQ(rotated.width, 240);
    EXPECT_EQ(rotated.height, 320);
}

TEST(VideoMediaComposition, PicturesAreRecognisedByContentWithTheirOrientationApplied) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A JPEG stored landscape with an orientation tag of 90°: it shows portrait.
    const QString photo = folder.filePath(QStringLiteral("фото.jpg"));
    QImage landscape(320, 240, QImage::Format_RGB32);
    landscape.fill(Qt::darkGreen);
    QImageWriter writer(photo, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(landscape)) << writer.errorString().toStdString();
    // The stored 320 × 240 pixels come back as 240 × 320, since the size is the one after
    // orientation. The Cyrillic name also takes a non-ASCII path through the probe.
    EXPECT_EQ(VideoMediaComposition::inspect(photo), (Info{VideoMediaKind::image, 0, 240, 320}));

    // A video whose name says picture is still a video, and a picture named like a video a
    // picture.
    const QString videoNamedPng = folder.filePath(QStringLiteral("clip.png"));
    // QFile::copy doesn't overwrite, so the target name must be unused in the folder.
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), videoNamedPng));
    EXPECT_EQ(VideoMediaComposition::inspect(videoNamedPng).kind, VideoMediaKind::video);
    const QString pictureNamedMp4 = folder.filePath(QStringLiteral("still.mp4"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::stillPicture(), pictureNamedMp4));
    EXPECT_EQ(VideoMediaComposition::inspect(pictureNamedMp4).kind, VideoMediaKind::image);
}

TEST(VideoMediaComposition, UnusableFilesGiveTheMediaErrorsWithTheFileName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile still(test::MediaFixtures::stillPicture());
    ASSERT_TRUE(still.open(QIODevice::ReadOnly));
    // The PNG signature and header survive, the picture data does not.
    const QString cutPicture = writeFile(folder, QStringLiteral("обрезок.png"), still.read(40));
    const QString noise = writeFile(folder, QStringLiteral("шум.mp4"), QByteArray(4096, '\x5a'));
    const QString empty = writeFile(folder, QStringLiteral("empty.mov"), {});
    // One second of an AAC-coded tone: a valid media file with no picture stream.
    const QString sound = test::MediaFixtures::make(
        QStringLiteral("probe-sound-only.m4a"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=1"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});

    // Never written to the folder, so the path is well formed but leads to nothing.
    expectError(folder.filePath(QStringLiteral("clip.mov")), Case::missingFile,
                QStringLiteral("Не найден медиафайл «clip.mov». Укажите его заново или отключите "
                               "слой."));
    expectError(QString(), Case::missingFile,
                QStringLiteral("Не найден медиафайл «». Укажите его заново или отключите слой."));
    // Enough of the file is left to treat it as a picture, hence the picture error. The noise and
    // the empty file fall through to the video error instead.
    expectError(cutPicture, Case::invalidImage,
                QStringLiteral("Не удалось открыть изображение «обрезок.png»."));
    expectError(noise, Case::notPlayable, QStringLiteral("Не удалось прочитать видео «шум.mp4»."));
    expectError(empty, Case::notPlayable,
                QStringLiteral("Не удалось прочитать видео «empty.mov»."));
    expectError(sound, Case::notPlayable,
                QStringLiteral("Не удалось прочитать видео «probe-sound-only.m4a»."));
    // A folder exists, so it isn't reported as missing but as unplayable, with its own last path
    // component as the name in the message.
    expectError(folder.path(), Case::notPlayable,
                QStringLiteral("Не удалось прочитать видео «") + QDir(folder.path()).dirName() +
                    QStringLiteral("»."));
}

TEST(VideoMediaError, CasesWithoutAFileHaveFixedTexts) {
    // These cases are built without a path, and their messages name no file.
    EXPECT_EQ(VideoMediaError(VideoMediaError::Case::invalidGeometry).errorDescription(),
              QStringLiteral("Проверьте диапазон, положение и размер добавленного медиа."));
    EXPECT_EQ(VideoMediaError(VideoMediaError::Case::frameUnavailable).errorDescription(),
              QStringLiteral("Не удалось получить кадр добавленного медиа."));
    EXPECT_EQ(VideoMediaError(VideoMediaError::Case::backgroundRemovalNotReady).errorDescription(),
              QStringLiteral("Маска удаления фона не покрывает вставку или исходный файл "
                             "изменился. Повторите удаление фона для этого медиа."));
}

} // namespace
} // namespace morvane

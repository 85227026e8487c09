/*
 * Checks that pictures are decoded by content into an upright image of bounded size, and that
 * unusable files are refused with an error naming the file. The tests make their own files in a
 * temporary folder, which is removed when its object goes out of scope. filled paints the test
 * pictures, jpegClaiming forges a header and write puts raw bytes on disk, after which the loader
 * is given only a path. HEIC and AVIF files come from the external programs heif-enc and ffmpeg,
 * so both must be installed for that test to pass.
 */
#include "media/VideoMediaPictureLoader.h"

#include "media/VideoMediaComposition.h"
#include "media/VideoMediaError.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvane {
namespace {

namespace Loader = VideoMediaPictureLoader;

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it has to be filled before use.
    image.fill(colour);
    return image;
}

// A small JPEG whose header claims `size`: the reader sees the claimed size, while the data
// holds a 16 × 16 picture.
QByteArray jpegClaiming(QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    filled(QSize(16, 16), Qt::gray).save(&buffer, "jpeg");
    // FF C0 marks the frame header of a baseline JPEG, which holds the picture's size.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    // Marker, length and precision, then the height and the width, big-endian.
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xff);
    // Each side takes two bytes: 40000 is stored as 156 and 64, since 156 × 256 + 64 = 40000.
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xff);
    return bytes;
}

QString write(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    // EXPECT is used because ASSERT returns without a value and so only compiles in a void
    // function. The file is closed on return, so the bytes are on disk before the caller reads
    // them.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

TEST(VideoMediaPictureLoader, RefusesWhatItCannotTakeWithTheFileName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first two files test size in two ways: the strip has a very long side but only 400,000
    // pixels, the square has shorter sides but 400 million. The last two hold no picture at all,
    // whatever their extension says.
    const struct {
        QString name;
        QByteArray bytes;
    } refused[] = {
        {QStringLiteral("полоса.jpg"), jpegClaiming(QSize(40000, 10))},
        {QStringLiteral("огромное.jpg"), jpegClaiming(QSize(20000, 20000))},
        {QStringLiteral("текст.png"), QByteArray("просто текст, не картинка\n")},
        {QStringLiteral("пусто.png"), QByteArray()},
    };
    for (const auto& c : refused) {
        const QString path = write(folder, c.name, c.bytes);
        try {
            Loader::loadImage(path);
            // This records the failure without leaving the test, so the remaining files are still
            // tried.
            ADD_FAILURE() << "decoded " << c.name.toStdString();
        } catch (const VideoMediaError& error) {
            EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidImage);
            // The message shows the bare file name, not the path in the temporary folder.
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Не удалось открыть изображение «") +
                                                    c.name + QStringLiteral("»."));
        }
    }
    EXPECT_THROW(Loader::loadImage(folder.filePath(QStringLiteral("нет.png"))), VideoMediaError);
}

TEST(VideoMediaPictureLoader, DecodesLargePhotosScaledAndUpright) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString large = folder.filePath(QStringLiteral("большое.jpg"));
    ASSERT_TRUE(filled(QSize(6000, 4000), Qt::darkCyan).save(large, "jpeg"));
    const Loader::Picture picture = Loader::loadImage(large);
    // size keeps the stored dimensions while image may be smaller. The longer side is cut to 4096,
    // and 4000 × 4096 / 6000 = 2730.67 rounds to 2731.
    EXPECT_EQ(picture.size, QSize(6000, 4000));
    EXPECT_EQ(picture.image.size(), QSize(4096, 2731));
    // Code that takes the image can rely on one pixel layout, although the JPEG has no alpha.
    EXPECT_EQ(picture.image.format(), QImage::Format_RGBA8888_Premultiplied);

    // Stored landscape, left red and right blue, tagged to turn 90° clockwise: upright it is
    // portrait with red on top.
    QImage landscape = filled(QSize(600, 400), Qt::blue);
    landscape.fill(Qt::blue);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
            landscape.setPixel(x, y, qRgb(255, 0, 0));
    const QString turned = folder.filePath(QStringLiteral("повёрнутое.jpg"));
    QImageWriter writer(turned, "jpeg");
    // For JPEG, Qt writes the turn as an orientation tag and leaves the pixels as they are, so the
    // loader has to apply it.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(landscape));
    const Loader::Picture upright = Loader::loadImage(turned);
    // The reported size is the upright one, with the stored sides exchanged.
    EXPECT_EQ(upright.size, QSize(400, 600));
    ASSERT_EQ(upright.image.size(), QSize(400, 600));
    // Both samples lie in the middle of their halves, and the bound of 200 instead of 255 leaves
    // room for JPEG loss.
    EXPECT_GT(qRed(upright.image.pixel(200, 100)), 200);
    EXPECT_GT(qBlue(upright.image.pixel(200, 500)), 200);
}

// Runs a picture encoder; true when it wrote the picture.
bool encode(const QString& program, const QStringList& arguments, const QString& output) {
    QProcess encoder;
    encoder.start(program, arguments);
    // The order matters: an exit code means something only after the process has finished.
    // waitForFinished also returns false if the program could not start or runs over 60 s.
    return encoder.waitForFinished(60000) && encoder.exitCode() == 0 && QFile::exists(output);
}

// Pictures of every kind a phone or a browser saves decode the same: left red, right blue, at
// the stored size, whatever the file's name says.
TEST(VideoMediaPictureLoader, DecodesTheCommonPhotoAndWebFormats) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage halves = filled(QSize(320, 240), Qt::blue);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 160; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    // PNG is lossless, so the external encoders start from exact colours.
    const QString png = folder.filePath(QStringLiteral("половины.png"));
    ASSERT_TRUE(halves.save(png));
    const QString tiff = folder.filePath(QStringLiteral("половины.tiff"));
    ASSERT_TRUE(halves.save(tiff, "tiff"));
    const QString webp = folder.filePath(QStringLiteral("половины.webp"));
    ASSERT_TRUE(halves.save(webp, "webp"));
    const QString heic = folder.filePath(QStringLiteral("снимок телефона.heic"));
    ASSERT_TRUE(encode(
        QStringLiteral("heif-enc"),
        {QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), heic}, heic));
    const QString avif = folder.filePath(QStringLiteral("снимок.avif"));
    // yuv420p stores colour at half resolution, which blurs the border between red and blue.
    ASSERT_TRUE(encode(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), png,
                        QStringLiteral("-c:v"), QStringLiteral("libaom-av1"),
                        QStringLiteral("-still-picture"), QStringLiteral("1"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), avif},
                       avif));
    // A HEIC photo saved with the wrong extension is still read by its content.
    const QString misnamed = folder.filePath(QStringLiteral("снимок.jpg"));
    ASSERT_TRUE(QFile::copy(heic, misnamed));
    for (const QString& path : {tiff, webp, heic, avif, misnamed}) {
        const Loader::Picture picture = Loader::loadImage(path);
        EXPECT_EQ(picture.size, QSize(320, 240)) << path.toStdString();
        ASSERT_EQ(picture.image.size(), QSize(320, 240)) << path.toStdString();
        // Both samples lie 100 pixels from the border at x = 160, out of reach of its blur. The
        // bounds of 200 and 50 allow for lossy colours but still catch swapped channels.
        const QRgb left = picture.image.pixel(60, 120);
        const QRgb right = picture.image.pixel(260, 120);
        EXPECT_GT(qRed(left), 200) << path.toStdString();
        EXPECT_LT(qBlue(left), 50) << path.toStdString();
        EXPECT_GT(qBlue(right), 200) << path.toStdString();
        EXPECT_LT(qRed(right), 50) << path.toStdString();
    }
    // A damaged HEIC is refused like any unreadable picture.
    QFile whole(heic);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The first 200 bytes keep the start of the file, where a HEIC names its type, but lose the
    // picture data.
    const QString damaged = write(folder, QStringLiteral("обрывок.heic"), whole.read(200));
    EXPECT_THROW(Loader::loadImage(damaged), VideoMediaError);
}

TEST(VideoMediaPictureLoader, TheProbeReportsALargePhotoAtItsStoredSize) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photo = folder.filePath(QStringLiteral("снимок.jpg"));
    ASSERT_TRUE(filled(QSize(8000, 6000), Qt::darkYellow).save(photo, "jpeg"));
    // The photo is larger than the 4096 to which loadImage scales, so the probe must not report
    // the decoded size. An image has a duration of 0.
    EXPECT_EQ(VideoMediaComposition::inspect(photo),
              (VideoMediaComposition::SourceInfo{VideoMediaKind::image, 0, 8000, 6000}));
}

} // namespace
} // namespace morvane

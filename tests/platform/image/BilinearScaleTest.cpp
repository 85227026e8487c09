#include "platform/image/BilinearScale.h"

#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

// A picture made smaller holds exactly the pixels ffmpeg's bilinear scale gives each channel of
// the same file, and one made larger nearly, in either byte order, whole or in part, with its
// colour space, in the premultiplied format of its byte order (the opaque picture's bytes are
// the same in either).
TEST(BilinearScale, ScalesAsFfmpegsBilinearScaleFilter) {
    const QString path = test::MediaFixtures::make(
        QStringLiteral("bilinear-scale-testsrc2.png"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:duration=1"), QStringLiteral("-frames:v"),
         QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba")});
    QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    picture = picture.convertToFormat(QImage::Format_RGBA8888);
    picture.setColorSpace(QColorSpace::SRgb);
    // `lowest`: none where the pixels are ffmpeg's exactly, else the least PSNR (dB).
    struct Case {
        const char* what;
        QRect part;
        QString crop;
        QSize size;
        std::optional<double> lowest;
    };
    const std::vector<Case> cases = {
        {"a twentieth", picture.rect(), {}, {32, 18}, {}},
        {"a third", picture.rect(), {}, {213, 121}, {}},
        {"narrower only", picture.rect(), {}, {400, 500}, {}},
        {"a part, halved",
         {101, 33, 300, 200},
         QStringLiteral("crop=300:200:101:33,"),
         {150, 100},
         {}},
        // Enlarged, the pixels are Qt's interpolation between the same neighbours.
        {"twice", picture.rect(), {}, {1280, 720}, 45},
        {"a part, enlarged",
         {101, 33, 300, 200},
         QStringLiteral("crop=300:200:101:33,"),
         {451, 333},
         45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString scale =
            QStringLiteral("scale=%1:%2:flags=bilinear").arg(c.size.width()).arg(c.size.height());
        const QImage expected = test::FfmpegReference::filteredPicture(
            path,
            QStringLiteral("format=rgba,") + c.crop +
                test::FfmpegReference::eachChannel(scale, QStringLiteral("s"), true),
            c.size);
        ASSERT_FALSE(expected.isNull());
        for (const QImage::Format format :
             {QImage::Format_RGBA8888, QImage::Format_ARGB32_Premultiplied}) {
            const QImage scaled =
                image::bilinearScaled(picture.convertToFormat(format), c.part, c.size);
            ASSERT_EQ(scaled.size(), c.size);
            EXPECT_EQ(scaled.format(), format == QImage::Format_RGBA8888
                                           ? QImage::Format_RGBA8888_Premultiplied
                                           : format);
            EXPECT_EQ(scaled.colorSpace(), QColorSpace(QColorSpace::SRgb));
            const QImage bytes = scaled.convertToFormat(QImage::Format_RGBA8888);
            if (c.lowest)
                EXPECT_GE(test::psnr(bytes, expected), *c.lowest);
            else
                EXPECT_TRUE(test::samePixels(bytes, expected));
        }
    }
}

TEST(BilinearScale, RefusesWhatItCannotScale) {
    QImage picture(40, 30, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    EXPECT_TRUE(image::bilinearScaled(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(image::bilinearScaled(picture, QSize(0, 10)).isNull());
    EXPECT_TRUE(image::bilinearScaled(picture, QRect(30, 0, 20, 30), QSize(10, 10)).isNull());
    EXPECT_TRUE(image::bilinearScaled(picture.convertToFormat(QImage::Format_RGB888), QSize(10, 10))
                    .isNull());
    // The same size is the part as it is.
    QImage same = image::bilinearScaled(picture, QRect(5, 5, 20, 10), QSize(20, 10));
    same.reinterpretAsFormat(QImage::Format_RGBA8888);
    EXPECT_TRUE(test::samePixels(same, picture.copy(5, 5, 20, 10)));
}

} // namespace
} // namespace morvane

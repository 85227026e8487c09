/*
 * Checks the overlay transform renderer against worked numbers and against ffmpeg itself. One case
 * reads the filter text of a quarter turn; the next draws the same transforms in-process and
 * through that filter text, then compares the pixels both results cover fully. The rest pin the
 * edges: transforms that change nothing, transforms that are refused and bounds that are too
 * large. The comparison needs an ffmpeg program on the search path.
 */
#include "render/VideoOverlayTransformRenderer.h"

#include "media/VideoMediaError.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace morvane {
namespace {

namespace Renderer = VideoOverlayTransformRenderer;

VideoOverlayTransform rotated(double degrees) {
    VideoOverlayTransform t;
    t.rotationDegrees = degrees;
    return t;
}

// A picture with detail everywhere: testsrc2 as ffmpeg draws it, saved as PNG.
QString testPicture(const QTemporaryDir& folder, QSize size) {
    const QString path = folder.filePath(QStringLiteral("слой.png"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=%1x%2").arg(size.width()).arg(size.height()),
                  "-frames:v", "1", path});
    // ASSERT cannot be used in a function that returns a value. If ffmpeg fails, the path still
    // comes back and the caller's check of the loaded picture's size stops the test.
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    return path;
}

// Returns a null image on a timeout, a failed exit or a byte count that does not fit the size. The
// leading format=rgba gives the picture an alpha channel before the filter pads it with
// transparent black.
QImage throughFfmpeg(const QString& input, const QString& filter, QSize size) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                            input, "-vf", "format=rgba," + filter, "-frames:v", "1",
                                            "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return QImage();
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    if (bytes.size() != qsizetype(size.width()) * size.height() * 4)
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    // One copy covers all rows: QImage aligns rows to four bytes, so rows of four-byte pixels
    // carry no padding.
    std::memcpy(image.bits(), bytes.constData(), bytes.size());
    return image;
}

// PSNR of red, green and blue over the pixels both pictures cover fully.
double psnrInside(const QImage& a, const QImage& b, int* counted) {
    double sum = 0;
    *counted = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Pixels on the slanted edges are partly covered and would measure the edge blending
            // rather than the warp.
            if (qAlpha(p) != 255 || qAlpha(q) != 255)
                continue;
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
            ++*counted;
        }
    // No shared pixels scores 0, which fails the caller's threshold instead of dividing by zero.
    if (*counted == 0)
        return 0;
    const double mse = sum / (3.0 * *counted);
    // Equal pictures would divide by zero, so they score 100. A mean squared error of 6.5 gives 10
    // * log10(65025 / 6.5), about 40 dB.
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(VideoOverlayTransformRenderer, FilterTextOfAQuarterTurn) {
    const Renderer::Filter filter = Renderer::filter(rotated(90), 100, 50);
    // Turned, the 100x50 picture is 50 wide and 100 high. The height needs (100 - 50) / 2 = 25
    // more on each side, and 2 spare pixels make it 27; the width needs only the spare 2. Both
    // sides of the padded picture come to 104.
    EXPECT_EQ(filter.paddingX, 2);
    EXPECT_EQ(filter.paddingY, 27);
    ASSERT_TRUE(
        filter.text.startsWith(QStringLiteral("pad=104:104:2:27:color=black@0,perspective=")))
        << filter.text.toStdString();
    EXPECT_TRUE(filter.text.endsWith(QStringLiteral(":sense=destination:interpolation=linear")));
    // The padded picture's top-left corner lands near the top-right.
    const QRegularExpression term(QStringLiteral("x0=([^:]+):y0=([^:]+):x1="));
    const QRegularExpressionMatch match = term.match(filter.text);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_NEAR(match.captured(1).toDouble(), 104, 1e-9);
    EXPECT_NEAR(match.captured(2).toDouble(), 0, 1e-9);
}

TEST(VideoOverlayTransformRenderer, WarpMatchesFfmpegsPerspective) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QSize size(160, 90);
    const QString input = testPicture(folder, size);
    const QImage picture = QImage(input).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_EQ(picture.size(), size);

    VideoOverlayTransform pinned = rotated(17);
    pinned.corners =
        std::vector<VideoOverlayTransform::Point>{{0.05, 0.1}, {0.9, 0}, {1.05, 0.95}, {0, 0.85}};
    pinned.pivotX = 0.4;
    for (const VideoOverlayTransform& transform : {rotated(90), rotated(-33), pinned}) {
        SCOPED_TRACE(transform.rotationDegrees);
        const QImage ours = Renderer::image(picture, transform);
        const QSize bounds = transform.symmetricBounds(size).size().toSize();
        ASSERT_EQ(ours.size(), bounds);
        const QImage reference = throughFfmpeg(
            input, Renderer::filter(transform, size.width(), size.height()).text, bounds);
        // Also fails when the filter's output does not fill the bounds computed for our own
        // picture.
        ASSERT_FALSE(reference.isNull());
        int counted = 0;
        EXPECT_GE(psnrInside(ours.convertToFormat(QImage::Format_RGBA8888), reference, &counted),
                  40);
        // Over 7,200 of the 14,400 pixels must count, so a tiny overlap cannot pass as a match.
        EXPECT_GT(counted, size.width() * size.height() / 2);
    }
}

TEST(VideoOverlayTransformRenderer, InvalidOrNoTransformLeavesThePicture) {
    QImage picture(100, 50, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::red);
    VideoOverlayTransform fiveCorners;
    fiveCorners.corners =
        std::vector<VideoOverlayTransform::Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
    // An equal cache key means the very same image data came back, not a redrawn copy that looks
    // alike.
    for (const std::optional<VideoOverlayTransform>& t :
         {std::optional<VideoOverlayTransform>(), std::optional(VideoOverlayTransform()),
          std::optional(rotated(200)), std::optional(fiveCorners)})
        EXPECT_EQ(Renderer::image(picture, t).cacheKey(), picture.cacheKey());
    EXPECT_EQ(Renderer::bitmap(picture, VideoOverlayTransform()).cacheKey(), picture.cacheKey());
    // The same transforms that image() passes over make bitmap() throw.
    EXPECT_THROW(Renderer::bitmap(picture, rotated(200)), VideoMediaError);
    EXPECT_THROW(Renderer::bitmap(picture, fiveCorners), VideoMediaError);

    // A half turn: the picture on its symmetric bounds, the centre kept.
    const QImage turned = Renderer::bitmap(picture, rotated(180));
    const QSize bounds = rotated(180).symmetricBounds(picture.size()).size().toSize();
    EXPECT_EQ(turned.size(), bounds);
    EXPECT_EQ(turned.pixelColor(bounds.width() / 2, bounds.height() / 2), QColor(Qt::red));
    // The picture is opaque throughout, so a clear corner shows that the bounds reach past it.
    EXPECT_EQ(qAlpha(turned.pixel(0, 0)), 0);
}

TEST(VideoOverlayTransformRenderer, BitmapRefusesBoundsOverTheLimit) {
    // 16,381 plus 2 spare pixels on each side is 16,385. The angle is tiny but not zero, since a
    // transform that changes nothing returns the picture undrawn.
    QImage wide(16381, 1, QImage::Format_RGBA8888_Premultiplied);
    wide.fill(Qt::white);
    try {
        Renderer::bitmap(wide, rotated(0.001));
        ADD_FAILURE() << "a 16,385-wide bitmap was drawn";
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidGeometry);
    }
}

} // namespace
} // namespace morvane

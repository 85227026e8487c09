#include "platform/image/ChannelLookup.h"
#include "platform/image/ColorMatrix.h"
#include "platform/image/DropShadow.h"
#include "platform/image/GaussianBlur.h"
#include "platform/image/GuidedFilter.h"
#include "platform/image/MaskedBlend.h"
#include "platform/image/PerspectiveWarp.h"
#include "platform/image/PixelFormat.h"
#include "platform/image/ScaledPlacement.h"
#include "platform/image/ScaledWindow.h"

#include <QPainter>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace morvane;

namespace {

// A picture with detail everywhere: stripes and a gradient.
QImage patterned(int width, int height) {
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.setPixelColor(x, y,
                                QColor((x / 7) % 2 ? 230 : 20, (y * 255) / height, (x * y) % 256));
    return frame;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest,
                               std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return largest;
}

} // namespace

TEST(GaussianBlur, ShrinksByThePowerOfTwoThatKeepsSigmaAtLeastFour) {
    const struct {
        double sigma;
        int factor;
    } table[] = {{0, 1}, {5, 1}, {8, 1}, {8.5, 2}, {16, 4}, {30, 4}, {90, 16}};
    for (const auto& row : table)
        EXPECT_EQ(image::gaussianBlurShrinkFactor(row.sigma), row.factor) << row.sigma;
}

TEST(GaussianBlur, AnAreaIsBlurredAsPartOfTheWholePicture) {
    const QImage frame = patterned(200, 120);
    for (const double sigma : {3.0, 20.0}) {
        const QImage whole = image::gaussianBlur(frame, frame.rect(), sigma);
        const QRect area(30, 20, 80, 60);
        const QImage part = image::gaussianBlur(frame, area, sigma);
        ASSERT_EQ(part.size(), area.size());
        EXPECT_LE(largestDifference(part, whole.copy(area)), sigma > 8 ? 3 : 1) << sigma;
        EXPECT_GT(largestDifference(part, frame.copy(area)), 10);
    }
    QImage grey(64, 64, QImage::Format_RGBA8888);
    grey.fill(QColor(128, 128, 128));
    EXPECT_EQ(image::gaussianBlur(grey, grey.rect(), 30), grey);
    EXPECT_EQ(image::gaussianBlur(frame, QRect(10, 10, 5, 5), 0), frame.copy(10, 10, 5, 5));
    EXPECT_TRUE(image::gaussianBlur(frame, QRect(500, 500, 5, 5), 2).isNull());
}

TEST(ChannelLookup, ChangesColourInsideTheAreaOnly) {
    QImage frame(8, 8, QImage::Format_RGBA8888);
    frame.fill(QColor(10, 20, 30, 255));
    image::ChannelTable inverse;
    for (int v = 0; v < 256; ++v)
        inverse[v] = static_cast<std::uint8_t>(255 - v);
    image::channelLookup(frame, QRect(2, 2, 3, 3), inverse);
    EXPECT_EQ(frame.pixelColor(3, 3), QColor(245, 235, 225, 255));
    EXPECT_EQ(frame.pixelColor(0, 0), QColor(10, 20, 30, 255));
    EXPECT_EQ(frame.pixelColor(5, 5), QColor(10, 20, 30, 255));
}

TEST(ColorMatrix, RoundsEachProductAndClamps) {
    QImage frame(2, 1, QImage::Format_RGBA8888);
    frame.setPixelColor(0, 0, QColor(200, 100, 50));
    frame.setPixelColor(1, 0, QColor(200, 100, 50));
    // Each channel doubled: clamped at 255.
    image::colorMatrix(frame, QRect(0, 0, 1, 1), {2, 0, 0, 0, 2, 0, 0, 0, 2});
    EXPECT_EQ(frame.pixelColor(0, 0), QColor(255, 200, 100));
    EXPECT_EQ(frame.pixelColor(1, 0), QColor(200, 100, 50));
    // The same matrix on a picture stored blue first.
    QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    image::colorMatrix(argb, argb.rect(), {0, 0, 1, 0, 1, 0, 1, 0, 0});
    EXPECT_EQ(argb.pixelColor(1, 0), QColor(50, 100, 200));
}

TEST(MaskedBlend, WeighsByMaskAndOpacity) {
    QImage target(4, 1, QImage::Format_RGBA8888);
    target.fill(QColor(0, 0, 0));
    QImage over(2, 1, QImage::Format_RGBA8888);
    over.fill(QColor(200, 100, 50));
    QImage mask(2, 1, QImage::Format_Grayscale8);
    mask.scanLine(0)[0] = 255;
    mask.scanLine(0)[1] = 0;
    image::maskedBlend(target, QPoint(1, 0), over, &mask, 0.5);
    EXPECT_EQ(target.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(target.pixelColor(1, 0), QColor(100, 50, 25));
    EXPECT_EQ(target.pixelColor(2, 0), QColor(0, 0, 0));
    image::dissolve(target, QPoint(3, 0), over, 1);
    EXPECT_EQ(target.pixelColor(3, 0), QColor(200, 100, 50));
}

TEST(PixelFormat, DrawingUnderSwappedLabelsGivesTheSamePicture) {
    const QImage picture = patterned(300, 200);
    QImage translucent(picture.size(), QImage::Format_RGBA8888_Premultiplied);
    translucent.fill(Qt::transparent);
    {
        QPainter painter(&translucent);
        painter.setOpacity(0.6);
        painter.drawImage(0, 0, picture);
    }
    // Scaled down to just over half, by less than half, and up, at fractional places.
    const std::array<QRectF, 3> targets{QRectF(3.4, 2.2, 140.3, 95.2), QRectF(0.5, 0, 190, 121),
                                        QRectF(-4.3, 1.7, 420, 290)};
    for (const QImage& source :
         {picture, translucent, picture.convertToFormat(QImage::Format_ARGB32),
          picture.convertToFormat(QImage::Format_RGB32),
          picture.convertToFormat(QImage::Format_RGBX8888),
          translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied),
          picture.convertToFormat(QImage::Format_RGB888)})
        for (const QRectF& target : targets) {
            QImage straight(240, 160, QImage::Format_RGBA8888_Premultiplied);
            straight.fill(Qt::transparent);
            QImage swapped(straight.size(), image::swappedFormat(straight.format()));
            swapped.fill(Qt::transparent);
            for (auto [into, drawn] :
                 {std::pair{&straight, source}, std::pair{&swapped, image::swappedView(source)}}) {
                QPainter painter(into);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(target, drawn, QRectF(10.5, 5, 280, 190));
            }
            swapped.reinterpretAsFormat(straight.format());
            EXPECT_LE(largestDifference(swapped, straight), 2)
                << source.format() << " into " << target.width() << " × " << target.height();
        }
}

// A turned, moved and scaled picture is warped as the general projective warp warps it.
TEST(PerspectiveWarp, ATurnGivesThePixelsOfTheGeneralWarp) {
    const QImage picture =
        patterned(301, 157).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QSize size(380, 260);
    for (const double degrees : {0.0, 8.0, -33.3, 90.0}) {
        QTransform turn;
        turn.translate(190.3, 129.8).rotate(degrees).scale(0.93, 0.93).translate(-150.5, -78.5);
        const std::array<QPointF, 4> corners{turn.map(QPointF(0, 0)), turn.map(QPointF(301, 0)),
                                             turn.map(QPointF(301, 157)),
                                             turn.map(QPointF(0, 157))};
        const QImage warped = image::perspectiveWarp(picture, corners, size);
        ASSERT_EQ(warped.size(), size);
        const cv::Point2f from[4] = {{0, 0}, {301, 0}, {301, 157}, {0, 157}};
        cv::Point2f to[4];
        for (int i = 0; i < 4; ++i)
            to[i] =
                cv::Point2f(float(corners[std::size_t(i)].x()), float(corners[std::size_t(i)].y()));
        QImage general(size, picture.format());
        cv::Mat output(size.height(), size.width(), CV_8UC4, general.bits(),
                       general.bytesPerLine());
        cv::warpPerspective(cv::Mat(picture.height(), picture.width(), CV_8UC4,
                                    const_cast<uchar*>(picture.constBits()),
                                    picture.bytesPerLine()),
                            output, cv::getPerspectiveTransform(from, to), output.size(),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
        // The two place their samples on grids of a thirty-second of a pixel rounded apart: the
        // sharpest edge (210 levels a pixel) may move by up to a sixteenth of a pixel.
        EXPECT_LE(largestDifference(warped, general), 13) << degrees << "°";
        EXPECT_LT(cv::norm(output,
                           cv::Mat(size.height(), size.width(), CV_8UC4,
                                   const_cast<uchar*>(warped.constBits()), warped.bytesPerLine()),
                           cv::NORM_L1) /
                      (4.0 * size.width() * size.height()),
                  0.5)
            << degrees << "°";
    }
}

TEST(ScaledPlacement, ScalesIntoTheRectangleAndWritesInsideTheClipOnly) {
    QImage source(2, 1, QImage::Format_Grayscale8);
    source.scanLine(0)[0] = 0;
    source.scanLine(0)[1] = 200;
    QImage target(8, 2, QImage::Format_Grayscale8);
    target.fill(7);
    image::placeScaled(target, QRectF(0, 0, 8, 2), QRect(0, 0, 6, 1), source);
    // Pixel centres 0.5 … 7.5 map to −0.25 … 1.625: the left quarter holds the first value.
    EXPECT_EQ(target.pixel(0, 0) & 0xff, 0u);
    EXPECT_EQ(target.pixel(1, 0) & 0xff, 0u);
    EXPECT_NEAR(int(target.constScanLine(0)[4]), 125, 1);
    EXPECT_EQ(target.constScanLine(0)[6], 7);
    EXPECT_EQ(target.constScanLine(1)[0], 7);
}

namespace {

// The window pixel by its definition: the 4 × 4 bicubic taps (a = −0.75) around the source
// position of its centre, edges repeated, weighed in one sum.
int windowPixel(const QImage& source, double scaleX, double scaleY, QPoint offset, int x, int y,
                int channel) {
    const auto kernel = [](double d) {
        constexpr double a = -0.75;
        d = std::abs(d);
        if (d <= 1)
            return ((a + 2) * d - (a + 3)) * d * d + 1;
        if (d < 2)
            return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a;
        return 0.0;
    };
    const double u = (offset.x() + x + 0.5) / scaleX - 0.5;
    const double v = (offset.y() + y + 0.5) / scaleY - 0.5;
    double sum = 0;
    for (int j = int(std::floor(v)) - 1; j <= int(std::floor(v)) + 2; ++j)
        for (int i = int(std::floor(u)) - 1; i <= int(std::floor(u)) + 2; ++i) {
            const int sx = std::clamp(i, 0, source.width() - 1);
            const int sy = std::clamp(j, 0, source.height() - 1);
            sum += kernel(u - i) * kernel(v - j) * source.constScanLine(sy)[sx * 4 + channel];
        }
    return std::clamp(int(std::lround(sum)), 0, 255);
}

} // namespace

TEST(ScaledWindow, EveryPixelIsTheBicubicSumAtItsCentreWithTheEdgesRepeated) {
    const QImage source = patterned(61, 47);
    const struct {
        double scaleX, scaleY;
        QPoint offset;
        QSize size;
    } cases[] = {
        {1.0, 1.0, {0, 0}, {61, 47}},    // the picture itself
        {1.5, 1.5, {13, 9}, {61, 47}},   // a zoom window inside the scaled picture
        {2.37, 1.21, {70, 3}, {61, 47}}, // unequal scales, the window at the right edge
        {1.8, 2.6, {-4, -3}, {30, 20}},  // reaching out past the top-left corner
        {0.5, 0.75, {0, 0}, {31, 36}},   // made smaller
    };
    for (const auto& c : cases) {
        const QImage window = image::scaledWindow(source, c.scaleX, c.scaleY, c.offset, c.size);
        ASSERT_EQ(window.size(), c.size);
        ASSERT_EQ(window.format(), source.format());
        int largest = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x)
                for (int channel = 0; channel < 4; ++channel)
                    largest = std::max(
                        largest,
                        std::abs(int(window.constScanLine(y)[x * 4 + channel]) -
                                 windowPixel(source, c.scaleX, c.scaleY, c.offset, x, y, channel)));
        EXPECT_LE(largest, 1) << c.scaleX << " x " << c.scaleY;
    }
    // At scale 1 every centre falls on a source pixel: the window is a plain cut.
    EXPECT_EQ(largestDifference(image::scaledWindow(source, 1, 1, {5, 7}, {20, 10}),
                                source.copy(5, 7, 20, 10)),
              0);
    EXPECT_TRUE(image::scaledWindow(source, 0, 1, {}, {10, 10}).isNull());
    EXPECT_TRUE(image::scaledWindow(source, 1, 1, {}, {}).isNull());
}

// A grey guide dark on its left half and bright on its right, with a noisy map of 0.2 and 0.8 on
// the two halves: the filter flattens the noise within each half and keeps the step at the
// guide's edge, where a plain blur of the same radius would spread it over the window.
TEST(GuidedFilter, FlattensNoiseAndKeepsTheGuidesEdge) {
    const int width = 64, height = 40, radius = 4;
    QImage guide(width, height, QImage::Format_Grayscale8);
    std::vector<float> values(std::size_t(width) * height);
    std::srand(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guide.scanLine(y)[x] = x < width / 2 ? 30 : 220;
            const float noise = float(std::rand() % 1001 - 500) / 5000.0f;
            values[std::size_t(y) * width + x] = (x < width / 2 ? 0.2f : 0.8f) + noise;
        }
    const std::vector<float> filtered = image::guidedFilter(guide, values, radius, 0.001);
    ASSERT_EQ(filtered.size(), values.size());
    double noiseBefore = 0, noiseAfter = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * width + x;
            const float expected = x < width / 2 ? 0.2f : 0.8f;
            noiseBefore += std::abs(values[at] - expected);
            noiseAfter += std::abs(filtered[at] - expected);
            // Beside the edge too: the step stays where the guide has it.
            EXPECT_NEAR(filtered[at], expected, 0.06) << x << ", " << y;
        }
    EXPECT_LT(noiseAfter, noiseBefore / 3);
    // The values stay within 0…1, and sizes that disagree give nothing.
    EXPECT_TRUE(
        image::guidedFilter(guide, std::vector<float>(values.size(), 1.5f), radius, 0.01).front() ==
        1.0f);
    EXPECT_TRUE(image::guidedFilter(guide, std::vector<float>(3), radius, 0.01).empty());
}

// The shadow lies where the layer's silhouette lies, grown by the margin and moved by the offset
// to a fraction of a pixel across and down; its alpha is the opacity's share of the layer's, and
// a move past the grown picture's edge cuts what leaves it.
TEST(DropShadow, MovesTheSilhouetteByFractionsOfAPixelAndKeepsItsWeight) {
    QImage layer(40, 20, QImage::Format_RGBA8888_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter(&layer).fillRect(QRect(10, 5, 20, 10), Qt::white);
    const auto moments = [](const QImage& image) {
        double sum = 0, x = 0, y = 0;
        for (int row = 0; row < image.height(); ++row)
            for (int column = 0; column < image.width(); ++column) {
                const double a = image.constScanLine(row)[4 * column + 3];
                sum += a;
                x += a * (column + 0.5);
                y += a * (row + 0.5);
            }
        return std::array<double, 3>{sum, x / sum, y / sum};
    };
    const double sigma = 2;
    const int margin = 8;
    for (const QPointF offset : {QPointF(0, 0), QPointF(1.5, 2.25), QPointF(-0.75, 0.4)}) {
        SCOPED_TRACE(offset.x());
        const QImage shadow = image::dropShadow(layer, sigma, 0.5, margin, offset);
        ASSERT_EQ(shadow.size(), QSize(56, 36));
        const auto [weight, x, y] = moments(shadow);
        EXPECT_NEAR(weight, 0.5 * 255 * 200, 0.01 * 0.5 * 255 * 200);
        EXPECT_NEAR(x, margin + 20 + offset.x(), 0.05);
        EXPECT_NEAR(y, margin + 10 + offset.y(), 0.05);
        for (int row = 0; row < shadow.height(); ++row)
            for (int column = 0; column < shadow.width(); ++column)
                ASSERT_EQ(qRed(shadow.pixel(column, row)), 0);
    }
    // Moved 30 pixels down, the lower part of the silhouette leaves the 36 rows.
    const QImage cut = image::dropShadow(layer, sigma, 1, margin, QPointF(0, 30));
    EXPECT_LT(moments(cut)[0], 0.5 * 255 * 200);
}

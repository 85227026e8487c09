#include "platform/image/FastPng.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Grey pictures are written as grey and colour ones with their alpha, each coming back exactly;
// a picture that is not there gives no data.
TEST(FastPng, PicturesComeBackExactlyInTheirKind) {
    QImage grey(37, 11, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 7 + y * 29) % 256);
    const QImage greyBack = QImage::fromData(image::fastPng(grey), "png");
    EXPECT_EQ(greyBack.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(greyBack, grey);

    QImage colour(13, 9, QImage::Format_ARGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgba(x * 19, y * 28, 200, x * 20 % 256));
    const QImage colourBack = QImage::fromData(image::fastPng(colour), "png");
    ASSERT_EQ(colourBack.size(), colour.size());
    EXPECT_TRUE(colourBack.hasAlphaChannel());
    EXPECT_EQ(colourBack.convertToFormat(QImage::Format_RGBA8888),
              colour.convertToFormat(QImage::Format_RGBA8888));

    EXPECT_TRUE(image::fastPng(QImage()).isEmpty());
}

} // namespace

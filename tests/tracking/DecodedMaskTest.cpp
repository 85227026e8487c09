/*
 * Checks how mask bytes become a grey picture, which bytes are refused, and how the picture is
 * painted into a target. The first three tests go through decodedMask and look into
 * decodedMaskCache, whose hit count is compared with an earlier reading because other calls may
 * already have raised it. The last test hands a decoded disc to BlurMaskPlacement::draw and reads
 * the target's bytes.
 */
#include "tracking/DecodedMask.h"
#include "tracking/BlurMaskPlacement.h"

#include "BlurTestSupport.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(DecodedMask, APngBecomesAGreyPictureOverBlack) {
    const QImage grey = decodedMask(test::greyPng(20, 10, 200));
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey.size(), QSize(20, 10));
    EXPECT_EQ(grey.constScanLine(5)[5], 200);
    // A half-transparent white pixel lies over black.
    QImage withAlpha(4, 4, QImage::Format_ARGB32);
    withAlpha.fill(QColor(255, 255, 255, 128));
    const QImage over = decodedMask(test::encodedImage(withAlpha, "PNG"));
    ASSERT_FALSE(over.isNull());
    // 255 · 128/255 over black gives 128; the tolerance of 1 leaves room for rounding while
    // blending.
    EXPECT_NEAR(int(over.constScanLine(1)[1]), 128, 1);
}

TEST(DecodedMask, RefusesWhatIsNoMask) {
    QImage colour(16, 16, QImage::Format_RGB32);
    colour.fill(Qt::gray);
    const QByteArray jpeg = test::encodedImage(colour, "JPEG");
    // One side of 513 is enough for a refusal, though the other is only 4. Both orders are tried
    // so that neither width nor height goes unchecked.
    EXPECT_TRUE(decodedMask(test::greyPng(513, 4)).isNull());
    EXPECT_TRUE(decodedMask(test::greyPng(4, 513)).isNull());
    EXPECT_TRUE(decodedMask(jpeg).isNull());
    // The eight signature bytes alone, with no chunk after them, are not a picture.
    EXPECT_TRUE(decodedMask(QByteArray("\x89PNG\r\n\x1a\n", 8)).isNull());
    // An animated PNG with two frames: its frame count is announced before the image data.
    QByteArray animated = test::greyPng(8, 8);
    // The length 20 must be passed because the text starts with a zero byte, where a plain C
    // string would end. It is 4 bytes of size, 4 of name, 8 of data (2 frames, 0 plays) and 4 in
    // the checksum's place.
    QByteArray control("\x00\x00\x00\x08"
                       "acTL"
                       "\x00\x00\x00\x02"
                       "\x00\x00\x00\x00"
                       "\x00\x00\x00\x00",
                       20);
    // Offset 33 is just past the header chunk: 8 signature bytes plus 4 + 4 + 13 + 4.
    animated.insert(33, control);
    EXPECT_TRUE(decodedMask(animated).isNull());
    // Refused bytes must not take up a place in the cache.
    EXPECT_FALSE(decodedMaskCache().contains(jpeg));
    EXPECT_FALSE(decodedMaskCache().contains(animated));
}

TEST(DecodedMask, TheSameBytesAreDecodedOnce) {
    const QByteArray png = test::greyPng(30, 30, 77);
    const qsizetype hits = decodedMaskCache().hits();
    const QImage first = decodedMask(png);
    EXPECT_EQ(decodedMaskCache().hits(), hits);
    const QImage second = decodedMask(png);
    EXPECT_EQ(decodedMaskCache().hits(), hits + 1);
    EXPECT_EQ(first, second);
    // The two limits meet for 512 × 512 masks of one byte per pixel: 96 · 262144 = 24 · 1024 ·
    // 1024.
    EXPECT_EQ(decodedMaskCache().countLimit(), 96);
    EXPECT_EQ(decodedMaskCache().costLimit(), 24 * 1024 * 1024);
}

TEST(BlurMaskPlacement, TheMaskFillsTheUnclippedBoxAndStaysInTheClippedOne) {
    const QImage disc = decodedMask(test::discPng());
    ASSERT_FALSE(disc.isNull());
    QImage target(200, 100, QImage::Format_Grayscale8);
    target.fill(0);
    // The box (−28, 10, 128, 128) reaches past the left and bottom edges.
    const QRectF unclipped(-28, 10, 128, 128);
    const QRectF clipped(0, 10, 100, 90);
    BlurMaskPlacement::draw(target, unclipped, clipped, disc);
    // The disc's centre is at (−28 + 64, 10 + 64) = (36, 74).
    EXPECT_EQ(target.constScanLine(74)[36], 255);
    // (2, 12) lies in the clipped box but about 70 pixels from the disc's centre, beyond its
    // radius of 64.
    EXPECT_EQ(target.constScanLine(12)[2], 0);
    EXPECT_EQ(target.constScanLine(74)[150], 0);
    // Pixel centres are tested because contains() also accepts points on the edge; with edges at
    // whole numbers, no centre falls on one.
    int outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (!clipped.contains(QPointF(x + 0.5, y + 0.5)) && target.constScanLine(y)[x] != 0)
                ++outside;
    EXPECT_EQ(outside, 0);
}

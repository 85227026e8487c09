/*
 * Paints synthetic pictures with QPainter and checks how the OpenCV scene vision finds rectangles,
 * shrinks a picture to bytes and compares crops. The expected values follow from the painted
 * coordinates and colours, so no image files are needed. The tests share one const instance, and
 * each paints its own picture.
 */
#include "platform/vision/OpenCvSceneVision.h"

#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

const vision::OpenCvSceneVision sceneVision;

// Two opposite corners give the true bounds only for an upright quad, so the turned square is not
// compared this way.
QRectF boundsOf(const vision::SceneVision::Quad& quad) {
    return QRectF(quad.topLeft, quad.bottomRight);
}

TEST(OpenCvSceneVision, FindsWindowsAndSlidesButNotSmallOrThinShapes) {
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    QPainter painter(&picture);
    // A slide, a camera window, a square under 0.15 of the height and a thin bar.
    painter.fillRect(QRect(32, 36, 352, 252), QColor(250, 250, 245));
    painter.fillRect(QRect(432, 24, 176, 130), QColor(20, 20, 30));
    painter.fillRect(QRect(400, 300, 40, 40), QColor(250, 250, 245));
    painter.fillRect(QRect(32, 345, 560, 8), QColor(20, 20, 30));
    // A square turned by 30 degrees.
    painter.setTransform(QTransform().translate(540, 240).rotate(30));
    // Centred on the origin, so it turns about its own middle at (540, 240). Its corners reach
    // about 55 pixels from there, clear of the other shapes.
    painter.fillRect(QRect(-40, -40, 80, 80), QColor(250, 250, 245));
    painter.end();

    const auto quads = sceneVision.rectangles(picture, 0.15, 0.7, 0.1, 12, 10);
    // Corners are fractions of the picture: the slide runs from 0.05 to 0.6 across and from 0.1 to
    // 0.8 down.
    const std::vector<QRectF> expected = {
        QRectF(32.0 / 640, 36.0 / 360, 352.0 / 640, 252.0 / 360),
        QRectF(432.0 / 640, 24.0 / 360, 176.0 / 640, 130.0 / 360)};
    // Largest first; the turned square is found as well, the caller judges uprightness.
    ASSERT_EQ(quads.size(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QRectF found = boundsOf(quads[i]);
        EXPECT_NEAR(found.left(), expected[i].left(), 0.01) << i;
        EXPECT_NEAR(found.top(), expected[i].top(), 0.01) << i;
        EXPECT_NEAR(found.right(), expected[i].right(), 0.01) << i;
        EXPECT_NEAR(found.bottom(), expected[i].bottom(), 0.01) << i;
        EXPECT_GE(quads[i].confidence, 0.9) << i;
        EXPECT_NEAR(quads[i].topLeft.y(), quads[i].topRight.y(), 0.01) << i;
    }
    // An 80 pixel side turned by 30 degrees rises 40 pixels, 0.11 of the height.
    EXPECT_GT(std::abs(quads[2].topLeft.y() - quads[2].topRight.y()), 0.03);
    // The fifth argument caps the count: the picture that gave three quads now gives one.
    EXPECT_EQ(sceneVision.rectangles(picture, 0.15, 0.7, 0.1, 1, 10).size(), 1u);
}

TEST(OpenCvSceneVision, ShrinksThePictureIntoItsSignature) {
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(200, 10, 20));
    QPainter(&picture).fillRect(QRect(160, 0, 160, 180), QColor(5, 30, 220));
    const std::vector<std::uint8_t> signature = sceneVision.signature(picture);
    // Each of the 32 columns covers 10 pixels, so the colour edge at 160 falls between two columns
    // and no cell mixes both colours.
    ASSERT_EQ(signature.size(), 32u * 18u * 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(signature.begin(), signature.begin() + 3),
              (std::vector<std::uint8_t>{200, 10, 20}));
    EXPECT_EQ(std::vector<std::uint8_t>(signature.end() - 3, signature.end()),
              (std::vector<std::uint8_t>{5, 30, 220}));
}

TEST(OpenCvSceneVision, DescribesCropsOfTwelvePixelsAndMore) {
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 40));
    QPainter(&picture).fillRect(QRect(50, 0, 50, 100), QColor(230, 200, 180));
    EXPECT_FALSE(sceneVision.appearance(picture, QRect(0, 0, 11, 40)));
    // Only 10 of the 20 columns lie inside the picture.
    EXPECT_FALSE(sceneVision.appearance(picture, QRect(90, 0, 20, 40))) << "outside the picture";
    const auto left = sceneVision.appearance(picture, QRect(0, 0, 12, 12));
    // Another place and size but the same flat colour, so the distance to the first crop must
    // vanish.
    const auto same = sceneVision.appearance(picture, QRect(10, 20, 30, 30));
    const auto right = sceneVision.appearance(picture, QRect(60, 20, 30, 30));
    ASSERT_TRUE(left && same && right);
    EXPECT_NEAR(*sceneVision.distance(*left, *same), 0, 1e-6);
    const double apart = *sceneVision.distance(*left, *right);
    EXPECT_GT(apart, 0.3);
    EXPECT_LE(apart, 1);
    // An appearance of a single value gives no distance instead of a misleading number.
    EXPECT_FALSE(sceneVision.distance(*left, vision::SceneVision::Appearance{{1.0F}}));
}

} // namespace

/*
 * Renders the rotation cursor's picture and checks it pixel by pixel: the hot spot is the middle
 * of a 24-point square, and what is painted is white and keeps a 3-point margin.
 */
#include "controls/RotationCursor.h"

#include <QImage>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(RotationCursor, AWhiteTurningArrowInsideATransparentSquareHeldAtItsCentre) {
    const QCursor cursor = rotationCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(12, 12));
    const QPixmap picture = rotationCursorPicture();
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(24, 24));

    const QImage image = picture.toImage();
    const double ratio = picture.devicePixelRatio();
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.alpha() == 0)
                continue;
            ++drawn;
            // Pixel centres are divided by the device pixel ratio to get points: at ratio 2, pixel
            // (6, 6) is tested as 3.25, just inside.
            EXPECT_TRUE(QRectF(3, 3, 18, 18).contains(QPointF(x + 0.5, y + 0.5) / ratio))
                << x << ", " << y << " lies outside the arrow's square";
            if (color.alpha() == 255) {
                EXPECT_EQ(color.rgb(), QColor(Qt::white).rgb());
            }
        }
    EXPECT_GT(drawn, 20);
}

} // namespace
} // namespace morvane

#include "platform/vision/OpenCvBoxFollower.h"

#include "platform/vision/OpenCvThreadScope.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace morvane;

namespace {

const QSize frameSize(320, 240);
constexpr int side = 40;

// A picture with faint stripes and, when `at` is given, a 40-pixel patterned square there.
QImage pictureWith(std::optional<QPoint> at) {
    QImage picture(frameSize, QImage::Format_RGBA8888);
    picture.fill(QColor(110, 120, 110));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(125, 130, 120), 2));
    for (int x = -frameSize.height(); x < frameSize.width(); x += 14)
        painter.drawLine(x, 0, x + frameSize.height(), frameSize.height());
    if (at) {
        const QRect square(*at, QSize(side, side));
        painter.fillRect(square, QColor(220, 60, 40));
        painter.fillRect(square.adjusted(6, 6, -20, -20), QColor(30, 30, 160));
        painter.setBrush(QColor(250, 230, 90));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(square.adjusted(18, 16, -4, -6));
    }
    return picture;
}

QRectF normalised(const QPoint& at) {
    return {double(at.x()) / frameSize.width(), double(at.y()) / frameSize.height(),
            double(side) / frameSize.width(), double(side) / frameSize.height()};
}

// The square's place in picture i: 3 pixels right and 1 down a picture.
QPoint placeAt(int i) {
    return {60 + 3 * i, 80 + i};
}

} // namespace

TEST(OpenCvBoxFollower, FollowsAMovingSquareSureOfItAndUnsureOnceItIsGone) {
    const vision::OpenCvThreadScope oneThread;
    vision::OpenCvBoxFollower follower;
    EXPECT_FALSE(follower.update(pictureWith(placeAt(0))));

    follower.seed(pictureWith(placeAt(0)), normalised(placeAt(0)));
    for (int i = 1; i <= 20; ++i) {
        const auto answer = follower.update(pictureWith(placeAt(i)));
        ASSERT_TRUE(answer) << i;
        const QPointF error = (answer->box.center() - normalised(placeAt(i)).center());
        EXPECT_LE(std::hypot(error.x() * frameSize.width(), error.y() * frameSize.height()), 3)
            << i;
        EXPECT_GE(answer->confidence, 0.55) << i;
        EXPECT_LE(answer->confidence, 1);
    }
    const auto gone = follower.update(pictureWith(std::nullopt));
    ASSERT_TRUE(gone);
    EXPECT_LT(gone->confidence, 0.15);

    // Seeding anew follows the new box from the new picture on.
    const QPoint elsewhere(200, 40);
    follower.seed(pictureWith(elsewhere), normalised(elsewhere));
    const auto again = follower.update(pictureWith(elsewhere + QPoint(2, 2)));
    ASSERT_TRUE(again);
    EXPECT_NEAR(again->box.x() * frameSize.width(), elsewhere.x() + 2, 3);
    EXPECT_GE(again->confidence, 0.55);
}

TEST(OpenCvBoxFollower, RefusesABoxOffThePictureAndAnEmptyPictureButTakesAPixel) {
    vision::OpenCvBoxFollower follower;
    EXPECT_THROW(follower.seed(pictureWith(placeAt(0)), QRectF(1.2, 0.2, 0.1, 0.1)),
                 std::runtime_error);
    EXPECT_THROW(follower.seed(QImage(), normalised(placeAt(0))), std::runtime_error);
    EXPECT_FALSE(follower.update(pictureWith(placeAt(0))));
    // CSRT refuses a box of one pixel: the follower follows two.
    const QPointF corner = normalised(placeAt(0)).center();
    follower.seed(pictureWith(placeAt(0)), QRectF(corner, QSizeF(0.5 / 320, 0.5 / 240)));
    EXPECT_TRUE(follower.update(pictureWith(placeAt(1))));
}

#include "platform/vision/OpenCvBoxFollower.h"

#include "platform/vision/OpenCvThreadScope.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

const QSize canvasSize(960, 540);

// A grey square of `side` pixels with a fixed texture of waves.
QImage texturedSquare(int side) {
    QImage square(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int level = std::clamp(
                int(128 + 60 * std::sin(x / 5.0 + y / 11.0) + 50 * std::cos(x * y / 300.0)), 0,
                255);
            square.setPixelColor(x, y, QColor(level, level, level));
        }
    return square;
}

// Canvas picture i: grey noise, new for every picture, with the square's top left at `corner`.
QImage noisyCanvasWith(const QImage& square, QPoint corner, int i) {
    QImage canvas(canvasSize, QImage::Format_RGBA8888);
    std::mt19937 random{unsigned(i)};
    for (int y = 0; y < canvas.height(); ++y) {
        uchar* line = canvas.scanLine(y);
        for (int x = 0; x < canvas.width(); ++x) {
            const auto level = uchar(48 + random() % 161);
            line[4 * x] = line[4 * x + 1] = line[4 * x + 2] = level;
            line[4 * x + 3] = 255;
        }
    }
    QPainter(&canvas).drawImage(corner, square);
    return canvas;
}

// 5 pixels right a picture and along a sine curve 60 pixels high.
QPoint cornerAt(int i, int side) {
    return {100 + 5 * i, int(std::lround(240 - side / 2 + 60 * std::sin(2 * M_PI * i / 40)))};
}

} // namespace

TEST(OpenCvBoxFollower, FollowsSmallAndLargeBoxesAlongAKnownPathOverNoise) {
    const vision::OpenCvThreadScope oneThread;
    struct Case {
        int side;
        // The largest distance in canvas pixels allowed between the followed centre and the
        // square's.
        double within;
    };
    // Up to 120 pixels the follower's own filter follows the box, on 64 cells over twice its
    // size (a third of a pixel for 12 pixels; the 12-pixel square, 144 pixels against fresh noise,
    // is the hardest); above, CSRT on a template resampled to 200 pixels with padding: 320
    // pixels are followed on cells of about 25 canvas pixels.
    for (const Case& c : {Case{12, 2.5}, Case{24, 1}, Case{96, 1}, Case{320, 16}}) {
        const QImage square = texturedSquare(c.side);
        const auto boxAt = [&](int i) {
            return QRectF(QPointF(cornerAt(i, c.side)), QSizeF(c.side, c.side));
        };
        const auto normalised = [](const QRectF& box) {
            return QRectF(box.x() / canvasSize.width(), box.y() / canvasSize.height(),
                          box.width() / canvasSize.width(), box.height() / canvasSize.height());
        };
        vision::OpenCvBoxFollower follower;
        follower.seed(noisyCanvasWith(square, cornerAt(0, c.side), 0), normalised(boxAt(0)));
        double worst = 0;
        for (int i = 1; i <= 40; ++i) {
            const auto answer = follower.update(noisyCanvasWith(square, cornerAt(i, c.side), i));
            ASSERT_TRUE(answer) << c.side << " at " << i;
            const QPointF error = answer->box.center() - normalised(boxAt(i)).center();
            worst = std::max(
                worst, std::hypot(error.x() * canvasSize.width(), error.y() * canvasSize.height()));
        }
        EXPECT_LE(worst, c.within) << c.side;
    }
}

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
    // The same picture again, as a frame shown over two of the caller's times: the same answer.
    const auto once = follower.update(pictureWith(placeAt(21)));
    const auto twice = follower.update(pictureWith(placeAt(21)));
    ASSERT_TRUE(once && twice);
    EXPECT_EQ(twice->box, once->box);
    EXPECT_EQ(twice->confidence, once->confidence);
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

// The square moving right passes behind a grey post: more than half of it is hidden from picture
// 23 to 38, all of it at 30 and 31; it is out whole from 45.
TEST(OpenCvBoxFollower, LosesTheSquareBehindAPostAndFindsItAgainWhereItComesOut) {
    const vision::OpenCvThreadScope oneThread;
    const QRect post(148, 0, 46, frameSize.height());
    const auto picture = [&](int i) {
        QImage drawn = pictureWith(placeAt(i));
        QPainter(&drawn).fillRect(post, QColor(80, 80, 90));
        return drawn;
    };
    vision::OpenCvBoxFollower follower;
    follower.seed(picture(0), normalised(placeAt(0)));
    std::optional<int> backAt;
    for (int i = 1; i <= 50; ++i) {
        const auto answer = follower.update(picture(i));
        ASSERT_TRUE(answer) << i;
        const QPointF error = answer->box.center() - normalised(placeAt(i)).center();
        const double off =
            std::hypot(error.x() * frameSize.width(), error.y() * frameSize.height());
        if (i < 20) {
            EXPECT_GE(answer->confidence, 0.55) << i;
            EXPECT_LE(off, 3) << i;
        } else if (i >= 29 && i <= 33) {
            EXPECT_LT(answer->confidence, 0.35) << "hidden at " << i;
        } else if (i > 38 && answer->confidence >= 0.55) {
            EXPECT_LE(off, 3) << i;
            backAt = backAt.value_or(i);
        }
    }
    // Found again (41 here) by the time it is out whole.
    ASSERT_TRUE(backAt);
    EXPECT_LE(*backAt, 45);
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

#include "tracking/VideoTiltRenderer.h"

#include "support/ImageComparison.h"
#include "tracking/VideoAutoZoom.h"

#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace morvane {
namespace {

// Enters over [from, from + 0.01) and leaves over (to − 0.01, to): a still tilt in between.
VideoAutoZoom tiltedBetween(double from, double to, double horizontal, double vertical = 0) {
    VideoAutoZoom zoom;
    zoom.start = from;
    zoom.end = to;
    zoom.rampIn = 0.01;
    zoom.rampOut = 0.01;
    VideoAutoZoomTilt tilt;
    tilt.setAxes(horizontal, vertical);
    zoom.tilt = tilt;
    return zoom;
}

// Frames 0, 1, 2, … at 10 per second.
std::vector<TrackingFrameStamp> frames(int count) {
    std::vector<TrackingFrameStamp> result;
    for (int i = 0; i < count; ++i)
        result.push_back({i * 0.1, i * 0.1, i * 0.1});
    return result;
}

// The expression of one corner coordinate in a filter text.
QString option(const QString& filter, const QString& name) {
    const QRegularExpression pattern(u'(' + name + QStringLiteral(")='([^']*)'"));
    return pattern.match(filter).captured(2);
}

QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(40, 160, 90));
    painter.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(220, 30, 60));
    return image;
}

TEST(VideoTiltRenderer, WithoutAZoomTheFilterMovesNoCorner) {
    EXPECT_EQ(
        VideoTiltRenderer::filter(1080, 1920, {}, frames(30)),
        QStringLiteral("pad=1084:1924:2:2:color=black,perspective=x0='0':y0='0':x1='1084':y1='0':"
                       "x2='0':y2='1924':x3='1084':y3='1924':sense=destination:eval=frame:"
                       "interpolation=linear,crop=1080:1920:2:2:exact=1"));
}

TEST(VideoTiltRenderer, CornerExpressionsChangeOnlyWhereTheTiltDoes) {
    // Tilted from frame 10 on: one change, read by the perspective's counter that starts at 1.
    const std::vector<VideoAutoZoom> once{tiltedBetween(0.95, 100, 10)};
    const QString x0 = option(VideoTiltRenderer::filter(1920, 1080, once, frames(30)), "x0");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^if\\(lt\\(on,11\\),0,[-0-9.e]+\\)$"))
                    .match(x0)
                    .hasMatch())
        << x0.toStdString();

    // Tilted over frames 10…19 only: back to the identity at 20, a tree two levels deep.
    const std::vector<VideoAutoZoom> twice{tiltedBetween(0.95, 1.95, 10)};
    const QString y1 = option(VideoTiltRenderer::filter(1920, 1080, twice, frames(30)), "y1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^if\\(lt\\(on,11\\),0,if\\(lt\\(on,21\\),[-0-9."
                                                  "e]+,0\\)\\)$"))
                    .match(y1)
                    .hasMatch())
        << y1.toStdString();
}

TEST(VideoTiltRenderer, OnlyTheFirstOfOverlappingZoomsTilts) {
    const VideoAutoZoom first = tiltedBetween(0, 100, 5);
    const VideoAutoZoom larger = tiltedBetween(0, 100, 25);
    EXPECT_EQ(VideoTiltRenderer::filter(640, 360, std::vector{first, larger}, frames(20)),
              VideoTiltRenderer::filter(640, 360, std::vector{first}, frames(20)));
    EXPECT_NE(VideoTiltRenderer::filter(640, 360, std::vector{larger}, frames(20)),
              VideoTiltRenderer::filter(640, 360, std::vector{first}, frames(20)));
}

TEST(VideoTiltRenderer, ThePreviewDrawsNothingWhileTheAngleIsZero) {
    const QImage frame = picture(320, 180);
    VideoAutoZoom zoom = tiltedBetween(1, 5, 12, -4);
    zoom.rampIn = 0.5;
    // At the first instant of the ramp the weight, and so the angle, is 0.
    EXPECT_EQ(VideoTiltRenderer::angle(zoom, 1), 0);
    EXPECT_EQ(VideoTiltRenderer::image(frame, zoom, 1, true).cacheKey(), frame.cacheKey());
    // The dominant angle is the larger one, with its sign.
    EXPECT_NEAR(VideoTiltRenderer::angle(tiltedBetween(0, 5, 3, -8), 2),
                -8 * std::numbers::pi / 180, 1e-12);

    // Tilted, the corners the picture leaves are black and its centre stays.
    const QImage tilted = VideoTiltRenderer::image(frame, zoom, 3, true);
    ASSERT_EQ(tilted.size(), frame.size());
    EXPECT_EQ(QColor(tilted.pixel(319, 0)), QColor(Qt::black));
    EXPECT_EQ(tilted.pixel(160, 90), frame.pixel(160, 90));
    const QImage clear = VideoTiltRenderer::image(
        frame.convertToFormat(QImage::Format_ARGB32_Premultiplied), zoom, 3, false);
    EXPECT_EQ(qAlpha(clear.pixel(319, 0)), 0);
}

} // namespace
} // namespace morvane

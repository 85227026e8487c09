/*
 * Draws a hue and saturation disc with a ring at the current colour, and turns pointer positions
 * into new values. Painting maps the stored pair to a point; a press or drag does the reverse and
 * hands the result to `changed`. The view does not store a pick itself, so the ring moves only
 * when `setHueSaturation` is called.
 */
#include "controls/HueSaturationWheelView.h"

#include "controls/EditorColorValue.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

HueSaturationWheelView::HueSaturationWheelView(QWidget* parent) : QWidget(parent) {
    setFixedSize(228, 228);
}

void HueSaturationWheelView::setHueSaturation(double hue, double saturation) {
    currentHue = hue;
    currentSaturation = saturation;
    update();
}

const QImage& HueSaturationWheelView::image() {
    // Function-local statics are initialised once, also when first used from several threads.
    static const QImage wheel = [] {
        QImage result(256, 256, QImage::Format_RGBA8888_Premultiplied);
        result.fill(Qt::transparent);
        for (int row = 0; row < 256; ++row) {
            auto* pixels = result.scanLine(row);
            for (int column = 0; column < 256; ++column) {
                // Centre 127.5 and radius 126.5 map the disc to −1…1. Columns 0 and 255 give |x| ≈
                // 1.008, so the outermost pixels stay transparent.
                const double x = (column - 127.5) / 126.5;
                const double y = (row - 127.5) / 126.5;
                const double d = std::hypot(x, y);
                if (d > 1) {
                    continue;
                }
                // Rows grow downward, which makes the hue grow clockwise. The upper half passes
                // negative hues here, −0.25 straight up.
                const VideoRGBA color =
                    EditorColorValue::rgb(std::atan2(y, x) / (2 * std::numbers::pi), d, 1, 1);
                uchar* pixel = pixels + 4 * column;
                pixel[0] = uchar(std::lround(color.red * 255));
                pixel[1] = uchar(std::lround(color.green * 255));
                pixel[2] = uchar(std::lround(color.blue * 255));
                pixel[3] = 255;
            }
        }
        return result;
    }();
    return wheel;
}

void HueSaturationWheelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image());
    const double radius = std::min(width(), height()) / 2.0 - 2;
    const double angle = 2 * std::numbers::pi * currentHue;
    // At 228 pixels the radius is 112: hue 0.25 with saturation 0.5 lands at (114, 170), below the
    // centre.
    const QPointF centre(width() / 2.0 + radius * currentSaturation * std::cos(angle),
                         height() / 2.0 + radius * currentSaturation * std::sin(angle));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5f), 4));
    painter.drawEllipse(centre, 5, 5);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(centre, 5, 5);
}

void HueSaturationWheelView::mousePressEvent(QMouseEvent* event) {
    choose(event->position());
}

void HueSaturationWheelView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        choose(event->position());
    }
}

void HueSaturationWheelView::choose(const QPointF& point) {
    if (!changed) {
        return;
    }
    const double dx = point.x() - width() / 2.0;
    const double dy = point.y() - height() / 2.0;
    // `atan2` is negative above the centre: straight up gives −0.25, which wraps to 0.75.
    double hue = std::atan2(dy, dx) / (2 * std::numbers::pi);
    if (hue < 0) {
        hue += 1;
    }
    const double radius = std::min(width(), height()) / 2.0 - 2;
    const double d = std::hypot(dx, dy);
    // A radius below 1 is not used as a divisor, since it could be zero or negative.
    const double saturation = radius < 1 ? std::min(d, 1.0) : std::min(d / radius, 1.0);
    changed(hue, saturation);
}

} // namespace morvane

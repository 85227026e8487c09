/*
 * Fills the widget's rectangle as one antialiased rounded shape; the corners outside the shape
 * stay unpainted, so whatever lies behind the widget remains visible there.
 */
#include "audio/views/VideoAudioDuckingSurface.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

VideoAudioDuckingSurface::VideoAudioDuckingSurface(const QColor& colour, double corner,
                                                   QWidget* parent)
    : QWidget(parent), fill(colour), radius(corner) {}

void VideoAudioDuckingSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, fill);
}

} // namespace morvane

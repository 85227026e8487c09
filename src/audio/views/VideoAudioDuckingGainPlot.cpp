/*
 * Paints the gain curve from the last content it was given; setContent() only stores values and
 * schedules a repaint. Columns are placed over the plot's own start and end, whereas the playhead
 * uses the clip's range, so the two line up when those ranges agree.
 */
#include "audio/views/VideoAudioDuckingGainPlot.h"

#include "audio/views/VideoAudioDuckingCursor.h"
#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace morvane {

namespace {

double unit(float gain) {
    // Gains outside 0 to 1 are drawn at the nearest edge rather than off the plot.
    return std::clamp(double(gain), 0.0, 1.0);
}

} // namespace

VideoAudioDuckingGainPlot::VideoAudioDuckingGainPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoAudio.gainPlot"));
    setAccessibleName(QStringLiteral("Кривая приглушения музыки"));
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(1);
}

void VideoAudioDuckingGainPlot::setContent(const std::optional<VideoAudioDuckingPlot>& value,
                                           bool reference, double start, double end,
                                           double playhead) {
    plot = value;
    hasReference = reference;
    clipStart = start;
    clipEnd = end;
    time = playhead;
    update();
}

void VideoAudioDuckingGainPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    QPen dashed(QColor::fromRgbF(1, 1, 1, 0.12f), 1);
    dashed.setDashPattern({2, 3});
    dashed.setCapStyle(Qt::FlatCap);
    painter.setPen(dashed);
    // At y = 0.5 a 1-pixel pen fills exactly the top row of pixels.
    painter.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));
    if (!plot) {
        if (!hasReference) {
            painter.setPen(QPen(EditorTheme::withOpacity(EditorTheme::accent(), 0.4), 1));
            painter.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));
        }
    } else {
        // One pixel is kept free at the top and bottom, leaving 36 for the gain: 1 is drawn at y =
        // 1, 0.25 at 28 and 0 at 37.
        const double inner = height - 2;
        // The floor avoids a division by zero for an empty range.
        const double span = std::max(plot->end - plot->start, 0.001);
        const QColor range = EditorTheme::withOpacity(EditorTheme::accent(), 0.25);
        QPainterPath curve;
        bool first = true;
        for (const VideoAudioDuckingPlot::Column& column : plot->columns) {
            const double x = w * ((column.start + column.end) / 2 - plot->start) / span;
            const QPointF point(x, inner * (1 - unit(column.gain)) + 1);
            if (first)
                curve.moveTo(point);
            else
                curve.lineTo(point);
            first = false;
            // Since y grows downwards, the largest gain gives the top of the bar. A column whose
            // gains are all equal would have no height, so it gets at least one pixel.
            const double top = (1 - unit(column.gainMax)) * inner + 1;
            const double bottom = (1 - unit(column.gainMin)) * inner + 1;
            painter.fillRect(QRectF(x - 0.5, top, 1, std::max(bottom - top, 1.0)), range);
        }
        // The curve is stroked after the loop so that it lies over the range bars.
        painter.setPen(QPen(EditorTheme::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);
    }
    VideoAudioDuckingCursor::draw(painter, size(), clipStart, clipEnd, time);
}

} // namespace morvane

/*
 * Plots a gain curve with a dot at the current time, from the values last given to `setCurve`.
 * Painting works in two unit ranges, a fraction of the time scale across and a gain upwards, and
 * maps both to pixels in one place. Drag handling comes from the base class.
 */
#include "audio/views/VideoAudioResponseGraph.h"

#include "audio/VideoAudioDuckingGeometry.h"
#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

VideoAudioResponseGraph::VideoAudioResponseGraph(QWidget* parent) : VideoAudioDragControl(parent) {
    setObjectName(QStringLiteral("videoAudio.responseGraph"));
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(1);
    setCursor(Qt::SizeHorCursor);
    setAccessibleDescription(QStringLiteral(
        "Вправо — плавнее, влево — быстрее. Кривая показывает изменение громкости музыки."));
}

void VideoAudioResponseGraph::setCurve(const Curve& curve) {
    shown = curve;
    update();
}

double VideoAudioResponseGraph::trackWidth() const {
    // Leaves the 4 pixel inset on either side that painting starts from.
    return width() - 8;
}

QString VideoAudioResponseGraph::accessibleValue() const {
    return wholeNumber(shown.time * 1000, QStringLiteral("мс"));
}

void VideoAudioResponseGraph::paintEvent(QPaintEvent*) {
    namespace Geometry = VideoAudioDuckingGeometry;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = trackWidth();
    const double h = height - 16;
    // The plot is 60 pixels high: gain 1 lands at y = 5 and gain 0 at y = 65.
    const auto at = [&](double fraction, double gain) {
        return QPointF(4 + w * fraction, 5 + h * (1 - gain));
    };
    const auto gain = [&](double t) {
        return double(Geometry::sampledResponse(t, shown.time, shown.from, shown.to));
    };
    QPainterPath curve;
    curve.moveTo(at(0, gain(0)));
    // Equal steps of the fraction keep the 64 segments equally wide on screen, although the times
    // between them are not equally spaced.
    for (int i = 1; i <= 64; ++i) {
        const double fraction = i / 64.0;
        curve.lineTo(at(fraction, gain(Geometry::time(fraction, shown.lower, shown.upper))));
    }
    painter.setPen(QPen(EditorTheme::accent(), 1.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
    const QPointF marker =
        at(Geometry::fraction(shown.time, shown.lower, shown.upper), gain(shown.time));
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::accent());
    painter.drawEllipse(marker, 3.5, 3.5);
}

} // namespace morvane

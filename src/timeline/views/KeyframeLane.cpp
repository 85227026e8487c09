#include "timeline/views/KeyframeLane.h"

#include "core/TimecodeFormatter.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace morvane {

KeyframeLane::KeyframeLane(QWidget* parent) : QWidget(parent) {
    setToolTip(
        QStringLiteral("Ромбы — ключевые кадры. Нажмите на ромб, чтобы посмотреть этот кадр."));
    setAccessibleName(QStringLiteral("Ключевые кадры отмечены жёлтыми ромбами с таймкодами"));
}

void KeyframeLane::setKeyframes(std::vector<double> times, double length) {
    if (times == keyframes && length == duration)
        return;
    keyframes = std::move(times);
    duration = length;
    update();
}

void KeyframeLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.55 * 255)));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = TimelineLabelGeometry::font(9, QFont::Normal, true);
    const double middle = 9 + QFontMetricsF(font).capHeight() / 2;
    painter.setFont(font);
    const QColor yellow(Qt::yellow);
    QColor label = yellow;
    label.setAlphaF(0.85);
    for (const auto& mark : TimelineGeometry::keyframeMarks(keyframes, duration, width())) {
        QPainterPath diamond;
        diamond.moveTo(mark.x, 5);
        diamond.lineTo(mark.x + 4, 9);
        diamond.lineTo(mark.x, 13);
        diamond.lineTo(mark.x - 4, 9);
        diamond.closeSubpath();
        painter.fillPath(diamond, yellow);
        if (mark.labelled) {
            painter.setPen(label);
            painter.drawText(QPointF(mark.x + 8, middle), TimecodeFormatter::string(mark.time));
        }
    }
}

void KeyframeLane::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void KeyframeLane::mouseReleaseEvent(QMouseEvent* event) {
    if (onSeek)
        onSeek(
            TimelineGeometry::keyframeTarget(keyframes, duration, width(), event->position().x()));
}

} // namespace morvane

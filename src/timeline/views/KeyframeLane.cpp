#include "timeline/views/KeyframeLane.h"

#include "core/TimecodeFormatter.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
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
    marks.reset();
    update();
}

void KeyframeLane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    marks.reset();
}

void KeyframeLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.55 * 255)));
    const QFont font = TimelineLabelGeometry::font(9, QFont::Normal, true);
    if (!marks) {
        marks.emplace();
        for (const auto& mark : TimelineGeometry::keyframeMarks(keyframes, duration, width()))
            marks->push_back(
                {mark, mark.labelled ? TimecodeFormatter::string(mark.time) : QString()});
        labelMiddle = 9 + QFontMetricsF(font).capHeight() / 2;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    const QColor yellow(Qt::yellow);
    QColor label = yellow;
    label.setAlphaF(0.85);
    // Only the marks that meet the dirty rectangle: a cursor step repaints a sliver. A diamond
    // spans 4 points either side of its mark, a label at most 94 points from 8 points after it.
    const QRectF dirty = event->rect();
    for (const Mark& mark : *marks) {
        const double right = mark.at.x + (mark.at.labelled ? 8 + 94 : 4) + 1;
        if (right < dirty.left() || mark.at.x - 5 > dirty.right())
            continue;
        QPainterPath diamond;
        diamond.moveTo(mark.at.x, 5);
        diamond.lineTo(mark.at.x + 4, 9);
        diamond.lineTo(mark.at.x, 13);
        diamond.lineTo(mark.at.x - 4, 9);
        diamond.closeSubpath();
        painter.fillPath(diamond, yellow);
        if (mark.at.labelled) {
            painter.setPen(label);
            painter.drawText(QPointF(mark.at.x + 8, labelMiddle), mark.label);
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

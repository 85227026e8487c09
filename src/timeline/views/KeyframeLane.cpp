/*
 * Draws keyframe marks on a darkened lane and turns a released click into a seek time. Layout is
 * lazy: setKeyframes() and a resize only drop the marks, and the next paintEvent() rebuilds them
 * from the current times, duration and width. Clicks are resolved from those same inputs, not from
 * the laid out marks, so they need no paint first.
 */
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
    // The strip passes its keyframes at every refresh; without this return each one would throw
    // away the laid out marks and their pictures.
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
    const auto font = [] { return TimelineLabelGeometry::font(9, QFont::Normal, true); };
    if (!marks) {
        marks.emplace();
        for (const auto& mark : TimelineGeometry::keyframeMarks(keyframes, duration, width()))
            marks->push_back(
                {mark, mark.labelled ? TimecodeFormatter::string(mark.time) : QString(), {}});
        // The text baseline lies half a capital's height below y = 9, the diamond's centre: a cap
        // height of 6 gives 12, which centres the digits on the diamond.
        labelMiddle = 9 + QFontMetricsF(font()).capHeight() / 2;
    }
    const QColor yellow(Qt::yellow);
    QColor label = yellow;
    label.setAlphaF(0.85);
    // Only the marks that meet the dirty rectangle: a cursor step repaints a sliver. A diamond
    // spans 4 points either side of its mark, a label at most 94 points from 8 points after it.
    const QRectF dirty = event->rect();
    for (Mark& mark : *marks) {
        // For a mark at x = 100 this runs from 95 to 203 with a label and from 95 to 105 without,
        // leaving a point spare at each end.
        const QRectF area(mark.at.x - 5, 0, (mark.at.labelled ? 8 + 94 : 4) + 6, height());
        if (!area.intersects(dirty))
            continue;
        mark.drawn.paint(painter, area, devicePixelRatioF(),
                         [&](QPainter& into, const QRectF& place) {
                             // Undoes the 5 subtracted for the area's left edge, so the two
                             // numbers must change together.
                             const double x = place.left() + 5;
                             into.setRenderHint(QPainter::Antialiasing);
                             QPainterPath diamond;
                             diamond.moveTo(x, 5);
                             diamond.lineTo(x + 4, 9);
                             diamond.lineTo(x, 13);
                             diamond.lineTo(x - 4, 9);
                             diamond.closeSubpath();
                             into.fillPath(diamond, yellow);
                             if (mark.at.labelled) {
                                 into.setFont(font());
                                 into.setPen(label);
                                 into.drawText(QPointF(x + 8, labelMiddle), mark.label);
                             }
                         });
    }
}

void KeyframeLane::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores a press by default, which would pass it on to the parent strip.
    event->accept();
}

void KeyframeLane::mouseReleaseEvent(QMouseEvent* event) {
    if (onSeek)
        onSeek(
            TimelineGeometry::keyframeTarget(keyframes, duration, width(), event->position().x()));
}

} // namespace morvane

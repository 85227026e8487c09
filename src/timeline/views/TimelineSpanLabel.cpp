/*
 * Paints a name with an optional length behind it and hands pointer events to callbacks, each of
 * which may be left unset; configure replaces the shown values and repaints when one of them
 * differs.
 */
#include "timeline/views/TimelineSpanLabel.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace morvane {

TimelineSpanLabel::TimelineSpanLabel(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TimelineSpanLabel::configure(QString text, std::optional<QString> length, bool isSelected) {
    if (text == name && length == detail && isSelected == selected)
        return;
    name = std::move(text);
    detail = std::move(length);
    selected = isSelected;
    update();
}

void TimelineSpanLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(background, QColor(0, 0, 0, int(0.65 * 255)));
    // A text too long for the tag is cut off 5 points from either edge, not shortened with an
    // ellipsis.
    painter.setClipRect(rect().adjusted(5, 0, -5, 0));
    const QColor text = selected ? EditorTheme::accent() : QColor(Qt::white);
    const QFont font = TimelineLabelGeometry::font(9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Centres the capitals: with height 18 and cap height 7 the baseline is 12.5, leaving 5.5
    // above and below.
    const double baseline = (height() + metrics.capHeight()) / 2;
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(QPointF(5, baseline), name);
    if (detail) {
        const QFont digits = TimelineLabelGeometry::font(9, QFont::DemiBold, true);
        painter.setFont(digits);
        painter.setPen(EditorTheme::withOpacity(text, 0.8));
        // Measured with the name's font: a name 30 wide puts the length at 40.
        painter.drawText(QPointF(5 + metrics.horizontalAdvance(name) + 5, baseline), *detail);
    }
}

void TimelineSpanLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick)
        onClick();
}

void TimelineSpanLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the first press before the double click, so onClick has already run by now.
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

void TimelineSpanLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (onMenu)
        onMenu(event->globalPos());
}

} // namespace morvane

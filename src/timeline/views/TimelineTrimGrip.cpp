/*
 * Paints a rounded handle and turns left-button input into either one onClick call or a run of
 * onBegin, onDrag and onEnd. The press only records its position; the first movement that is large
 * enough makes it a drag, and the release settles which of the two it was. Callbacks are optional,
 * so each is tested before its call.
 */
#include "timeline/views/TimelineTrimGrip.h"

#include "controls/EditorTheme.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace morvane {

TimelineTrimGrip::TimelineTrimGrip(bool isStart, QWidget* parent)
    : QWidget(parent), start(isStart) {
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(start ? QStringLiteral("Начало части видео")
                            : QStringLiteral("Конец части видео"));
    setToolTip(start ? QStringLiteral("Обрезать начало части. Соседние части и эффекты "
                                      "сдвигаются вместе.")
                     : QStringLiteral("Обрезать конец части. Соседние части и эффекты "
                                      "сдвигаются вместе."));
}

void TimelineTrimGrip::setCompact(bool isCompact) {
    if (compact != isCompact) {
        compact = isCompact;
        update();
    }
}

void TimelineTrimGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double capsule = compact ? 14 : 33;
    const double notch = compact ? 10 : 15;
    const QPointF centre(width() / 2.0, height() / 2.0);
    QPainterPath outer;
    // The radius of 4 is half the width of 8, so the ends are full half circles.
    outer.addRoundedRect(QRectF(centre.x() - 4, centre.y() - capsule / 2, 8, capsule), 4, 4);
    painter.fillPath(outer, EditorTheme::accent());
    QPainterPath inner;
    inner.addRoundedRect(QRectF(centre.x() - 0.5, centre.y() - notch / 2, 1, notch), 0.5, 0.5);
    painter.fillPath(inner, EditorTheme::withOpacity(EditorTheme::background(), 0.45));
}

void TimelineTrimGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed = true;
    dragging = false;
    // Kept in global coordinates, because a local position would shift if the grip itself moved
    // during the drag.
    pressX = event->globalPosition().x();
}

void TimelineTrimGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed)
        return;
    const double translation = event->globalPosition().x() - pressX;
    if (!dragging) {
        // The threshold applies only until the drag starts: a first move of 0.6 is ignored, but
        // after one of 3 a return to 0.4 is still reported.
        if (std::abs(translation) < 1)
            return;
        dragging = true;
        setCursor(Qt::ClosedHandCursor);
        if (onBegin)
            onBegin();
    }
    if (onDrag)
        onDrag(translation);
}

void TimelineTrimGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed || event->button() != Qt::LeftButton)
        return;
    pressed = false;
    if (!dragging) {
        if (onClick)
            onClick();
        return;
    }
    // The release position is reported first, so the last translation is final before onEnd.
    // isDragging() is still true in this call and false in onEnd.
    if (onDrag)
        onDrag(event->globalPosition().x() - pressX);
    dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (onEnd)
        onEnd();
}

void TimelineTrimGrip::contextMenuEvent(QContextMenuEvent* event) {
    if (onMenu)
        onMenu(event->globalPos());
}

} // namespace morvane

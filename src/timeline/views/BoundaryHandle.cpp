#include "timeline/views/BoundaryHandle.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace morvane {

BoundaryHandle::BoundaryHandle(QString text, QColor tint, QWidget* parent)
    : QWidget(parent), label(std::move(text)), color(std::move(tint)) {
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(label == QStringLiteral("IN") ? QStringLiteral("Точка входа")
                                                    : QStringLiteral("Точка выхода"));
}

void BoundaryHandle::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF((width() - 4) / 2.0, 18, 4, std::max(height() - 18, 0)), color);
    const QRectF tag((width() - 29) / 2.0, 0, 29, 18);
    // The playhead passing along the stem repaints below the tag: its text is laid out only
    // when the tag is due.
    if (!QRectF(event->rect()).intersects(tag))
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(tag, 3, 3);
    painter.fillPath(rounded, color);
    painter.setFont(TimelineLabelGeometry::font(8, QFont::Bold));
    painter.setPen(EditorTheme::background());
    painter.drawText(tag, Qt::AlignCenter, label);
}

void BoundaryHandle::resizeEvent(QResizeEvent*) {
    // The band across the top and the stem down the middle take the pointer; the rest lets it
    // through to the strip.
    QRegion hit(0, 0, width(), 18);
    hit += QRegion(width() / 2 - 4, 18, 8, std::max(height() - 18, 0));
    setMask(hit);
}

void BoundaryHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    pressX = event->globalPosition().x();
    setCursor(Qt::ClosedHandCursor);
    if (onBegin)
        onBegin();
    if (onDrag)
        onDrag(0);
}

void BoundaryHandle::mouseMoveEvent(QMouseEvent* event) {
    if (dragging && onDrag)
        onDrag(event->globalPosition().x() - pressX);
}

void BoundaryHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging || event->button() != Qt::LeftButton)
        return;
    if (onDrag)
        onDrag(event->globalPosition().x() - pressX);
    dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (onEnd)
        onEnd();
}

} // namespace morvane

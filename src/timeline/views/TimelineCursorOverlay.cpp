#include "timeline/views/TimelineCursorOverlay.h"

#include "timeline/views/TimelineGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

TimelineCursorOverlay::TimelineCursorOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QRect TimelineCursorOverlay::cursorRect() const {
    const double head = TimelineGeometry::cursorHeadX(x, width());
    const double line = TimelineGeometry::cursorLineX(x, width());
    const double left = std::min(head, line);
    return QRectF(left, std::min(lineTop, trackTop), std::max(head + 9, line + 1.5) - left,
                  height())
        .toAlignedRect()
        .adjusted(-1, 0, 1, 0);
}

void TimelineCursorOverlay::setCursor(double cursor, double top, double line) {
    if (cursor == x && top == trackTop && line == lineTop)
        return;
    update(cursorRect());
    x = cursor;
    trackTop = top;
    lineTop = line;
    update(cursorRect());
}

void TimelineCursorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double w = width();
    painter.fillRect(QRectF(TimelineGeometry::cursorLineX(x, w), lineTop, 1.5,
                            std::max(height() - lineTop, 0.0)),
                     QColor(255, 255, 255, int(0.85 * 255)));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath head;
    head.addRoundedRect(QRectF(TimelineGeometry::cursorHeadX(x, w), trackTop, 9, 6), 2, 2);
    painter.fillPath(head, Qt::white);
}

} // namespace morvane

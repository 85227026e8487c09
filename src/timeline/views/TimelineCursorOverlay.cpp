/*
 * Places and paints the cursor from a rounded copy of its position. A move stores the exact x,
 * rounds it to a device pixel and marks the old and new rectangles only when the rounded x or one
 * of the tops differs. Painting reads the same stored values, so cursorRect has to cover whatever
 * paintEvent draws. The ratio behind the rounding is renewed on a resize and, where the device's
 * differs, as painting starts.
 */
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

// At ratio 2 a cursor at 10.3 is 20.6 pixels, rounded to 21, and so shows at 10.5.
double TimelineCursorOverlay::shownX(double cursor) const {
    return std::round(cursor * ratio) / ratio;
}

// Joins the 9-point head and the 1.5-point line: at x 100 on a wide overlay the head spans 96 to
// 105, and the extra point on each side makes it 95 to 106.
QRect TimelineCursorOverlay::cursorRect() const {
    const double head = TimelineGeometry::cursorHeadX(drawnX, width());
    const double line = TimelineGeometry::cursorLineX(drawnX, width());
    const double left = std::min(head, line);
    return QRectF(left, std::min(lineTop, trackTop), std::max(head + 9, line + 1.5) - left,
                  height())
        .toAlignedRect()
        .adjusted(-1, 0, 1, 0);
}

void TimelineCursorOverlay::setCursor(double cursor, double top, double line) {
    // Kept exact even when nothing is repainted, so that a later ratio rounds the true position
    // and small moves add up.
    x = cursor;
    const double drawn = shownX(cursor);
    if (drawn == drawnX && top == trackTop && line == lineTop)
        return;
    // Taken before the fields change, as cursorRect reads them.
    const QRect before = cursorRect();
    drawnX = drawn;
    trackTop = top;
    lineTop = line;
    const QRect after = cursorRect();
    // A step while playing moves the cursor by a pixel: the two places make one rectangle to
    // mark.
    if (before.intersects(after)) {
        update(before | after);
    } else {
        update(before);
        update(after);
    }
}

void TimelineCursorOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ratio = devicePixelRatioF();
    drawnX = shownX(x);
}

void TimelineCursorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Another screen's pixels.
    if (painter.device()->devicePixelRatioF() != ratio) {
        ratio = painter.device()->devicePixelRatioF();
        drawnX = shownX(x);
    }
    const double w = width();
    painter.fillRect(QRectF(TimelineGeometry::cursorLineX(drawnX, w), lineTop, 1.5,
                            std::max(height() - lineTop, 0.0)),
                     QColor(255, 255, 255, int(0.85 * 255)));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath head;
    head.addRoundedRect(QRectF(TimelineGeometry::cursorHeadX(drawnX, w), trackTop, 9, 6), 2, 2);
    painter.fillPath(head, Qt::white);
}

} // namespace morvane

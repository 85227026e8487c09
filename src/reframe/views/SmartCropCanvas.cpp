/*
 * Paints an image with a crop rectangle over it and turns mouse drags into new rectangles. The
 * rectangle is kept as fractions of the image and mapped to widget points whenever it is painted
 * or hit-tested, so a resize needs no conversion. A press picks the gesture, the moves compute a
 * rectangle and pass it to change(), which stores, repaints and reports it, and the release clears
 * the gesture.
 */
#include "reframe/views/SmartCropCanvas.h"

#include "controls/EditorTheme.h"
#include "reframe/FittedImageRect.h"
#include "reframe/SmartCropDraftGeometry.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane {

namespace {

// The order matters where handles overlap: cornerAt() returns the first hit, so on a tiny
// rectangle the top leading corner wins.
constexpr std::array corners{SmartCropCorner::topLeading, SmartCropCorner::topTrailing,
                             SmartCropCorner::bottomLeading, SmartCropCorner::bottomTrailing};
// A handle is 12 points round with 6 points around it that also take the pointer.
constexpr double handleSize = 12;
constexpr double handleMargin = 6;

QPointF cornerPoint(const QRectF& rect, SmartCropCorner corner) {
    return {isLeading(corner) ? rect.left() : rect.right(),
            isTop(corner) ? rect.top() : rect.bottom()};
}

} // namespace

SmartCropCanvas::SmartCropCanvas(const QImage& image, QWidget* parent)
    : QWidget(parent), image(image) {
    setObjectName(QStringLiteral("smartCropCanvas"));
    setAccessibleName(QStringLiteral("Переместить рамку кадрирования"));
    setMouseTracking(false);
}

// Does not call onChange, so the owner can push a value in without getting it back as an edit.
void SmartCropCanvas::setSource(const QRectF& source) {
    rect = source;
    update();
}

void SmartCropCanvas::setDrawing(bool on) {
    drawing = on;
    update();
}

QRectF SmartCropCanvas::imageRect() const {
    // Guards the division below; without an image the frame is empty.
    if (image.isNull() || image.height() == 0)
        return {};
    return fittedImageRect(QSizeF(size()), double(image.width()) / image.height());
}

QRectF SmartCropCanvas::shownRect() const {
    const QRectF frame = imageRect();
    // On a frame at (0, 25) of 800 by 450, the rectangle (0.25, 0, 0.5, 1) lands at (200, 25) with
    // 400 by 450.
    return {frame.x() + rect.x() * frame.width(), frame.y() + rect.y() * frame.height(),
            rect.width() * frame.width(), rect.height() * frame.height()};
}

QPointF SmartCropCanvas::normalized(const QPointF& point, const QRectF& inside) {
    double x = point.x() - inside.x();
    double y = point.y() - inside.y();
    // A side under one point is not divided by, which avoids a division by zero; the clamp still
    // bounds the result. With a left edge of 100 and a width of 400, x = 300 gives 0.5 and x = 600
    // gives 1.25, clamped to 1.
    if (inside.width() >= 1)
        x /= inside.width();
    if (inside.height() >= 1)
        y /= inside.height();
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

void SmartCropCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QWidget::rect()), 9, 9);
    painter.setClipPath(clip);
    painter.fillRect(QWidget::rect(), Qt::black);
    const QRectF frame = imageRect();
    painter.drawImage(frame, image);
    const QRectF shown = shownRect();
    QPainterPath shade;
    // Odd-even filling leaves out the area that both rectangles cover, so the crop itself stays
    // unshaded.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(frame);
    shade.addRect(shown);
    painter.fillPath(shade, QColor(0, 0, 0, int(0.6 * 255)));
    painter.setPen(QPen(EditorTheme::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 point pen is centred on its path, so the inset of 1 keeps the outline inside the crop.
    painter.drawRect(shown.adjusted(1, 1, -1, -1));
    if (drawing)
        return;
    painter.setPen(QPen(QColor(0, 0, 0, int(0.6 * 255)), 1));
    painter.setBrush(EditorTheme::accent());
    for (const SmartCropCorner each : corners)
        painter.drawEllipse(cornerPoint(shown, each), handleSize / 2, handleSize / 2);
}

std::optional<SmartCropCorner> SmartCropCanvas::cornerAt(const QPointF& point) const {
    const QRectF shown = shownRect();
    // 6 + 6 = 12 points to either side of the corner, so the target is a 24 point square around a
    // round handle.
    const double reach = handleSize / 2 + handleMargin;
    for (const SmartCropCorner each : corners) {
        const QPointF centre = cornerPoint(shown, each);
        if (std::abs(point.x() - centre.x()) <= reach && std::abs(point.y() - centre.y()) <= reach)
            return each;
    }
    return std::nullopt;
}

void SmartCropCanvas::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // A press of another button in mid-drag also ends the gesture, and the moves after it do
    // nothing.
    gesture.reset();
    if (event->button() != Qt::LeftButton)
        return;
    // While drawing is on, handles and interior are not tested. Otherwise corners go first,
    // because the handles overlap the interior and would start a move instead.
    if (drawing) {
        if (imageRect().contains(point))
            gesture = Gesture::draw;
    } else if (const std::optional<SmartCropCorner> hit = cornerAt(point)) {
        gesture = Gesture::corner;
        corner = *hit;
    } else if (shownRect().contains(point)) {
        gesture = Gesture::move;
    }
    pressPoint = point;
    started = false;
}

void SmartCropCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!gesture)
        return;
    const QPointF point = event->position();
    const QPointF translation = point - pressPoint;
    // Small jitters do not count as a drag. Once `started` is set the threshold no longer applies,
    // so the pointer can return to where it began.
    const double minimum = *gesture == Gesture::draw ? 2 : 1;
    if (!started && QLineF(QPointF(), translation).length() < minimum)
        return;
    started = true;
    namespace Geometry = SmartCropDraftGeometry;
    const QRectF frame = imageRect();
    if (*gesture == Gesture::draw) {
        const QPointF a = normalized(pressPoint, frame);
        const QPointF b = normalized(point, frame);
        // Taking minimum and maximum lets the drag run in any direction: from (0.6, 0.7) to (0.2,
        // 0.3) gives the same rectangle as the reverse.
        change(Geometry::clamped(QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                        QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())))));
        return;
    }
    // The translation is the total since the press, so it must be applied to the rectangle at the
    // start; applied to `rect` it would add up with every move.
    if (!gestureOrigin)
        gestureOrigin = rect;
    // Converts points to fractions: 80 points on an 800 point wide frame are 0.1. The lower bound
    // of 1 prevents a division by zero.
    const QPointF step(translation.x() / std::max(frame.width(), 1.0),
                       translation.y() / std::max(frame.height(), 1.0));
    change(*gesture == Gesture::move ? Geometry::moved(*gestureOrigin, step)
                                     : Geometry::resized(*gestureOrigin, corner, step));
}

void SmartCropCanvas::mouseReleaseEvent(QMouseEvent*) {
    // Read before the resets below. A click that never passed the threshold leaves this false, so
    // onDrawingEnded is not called for it.
    const bool drew = gesture == Gesture::draw && started;
    gesture.reset();
    gestureOrigin.reset();
    started = false;
    if (drew && onDrawingEnded)
        onDrawingEnded();
}

void SmartCropCanvas::change(const QRectF& changed) {
    rect = changed;
    update();
    if (onChange)
        onChange(rect);
}

} // namespace morvane

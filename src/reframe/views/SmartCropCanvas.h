#pragma once

#include "reframe/SmartCropCorner.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// The frame of the block crop editor with the edited rectangle (normalised to the frame, origin
// top left): everything outside it shaded, its outline and four corner handles. Dragging the
// rectangle moves it, dragging a handle moves that corner, and while `drawing` is on a drag
// draws a new rectangle; every step of a drag is measured from where it began and is clamped
// into the frame with a side of at least 0.01.
class SmartCropCanvas : public QWidget {
    Q_OBJECT
public:
    explicit SmartCropCanvas(const QImage& image, QWidget* parent = nullptr);

    void setSource(const QRectF& source);
    const QRectF& source() const { return rect; }
    void setDrawing(bool drawing);
    bool isDrawing() const { return drawing; }

    // The frame fitted into the canvas, and the edited rectangle on it.
    QRectF imageRect() const;
    QRectF shownRect() const;
    // A point of the canvas as a position on the frame (0…1 on each axis).
    static QPointF normalized(const QPointF& point, const QRectF& inside);

    // Called with the new rectangle on every step of a drag.
    std::function<void(const QRectF&)> onChange;
    // Called when a drawing drag ends.
    std::function<void()> onDrawingEnded;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Gesture { draw, move, corner };
    std::optional<SmartCropCorner> cornerAt(const QPointF& point) const;
    void change(const QRectF& changed);

    QImage image;
    QRectF rect{0, 0, 1, 1};
    bool drawing = false;
    std::optional<Gesture> gesture;
    SmartCropCorner corner = SmartCropCorner::topLeading;
    QPointF pressPoint;
    bool started = false;
    // The rectangle when the running move or corner drag began.
    std::optional<QRectF> gestureOrigin;
};

} // namespace morvane

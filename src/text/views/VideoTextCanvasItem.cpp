#include "text/views/VideoTextCanvasItem.h"

#include <cmath>

namespace morvane {

namespace {

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

VideoOverlayTransform VideoTextCanvasItem::transform() const {
    return overlay.transform.value_or(VideoOverlayTransform());
}

QRectF VideoTextCanvasItem::displayFrame() const {
    if (!(pixels.width() > 0) || !(pixels.height() > 0) || frame.isNull() || !finite(frame))
        return {};
    return {canvas.left() + frame.left() / pixels.width() * canvas.width(),
            canvas.top() + frame.top() / pixels.height() * canvas.height(),
            frame.width() / pixels.width() * canvas.width(),
            frame.height() / pixels.height() * canvas.height()};
}

std::array<QPointF, 4> VideoTextCanvasItem::displayCorners() const {
    const QRectF shown = displayFrame();
    const VideoOverlayTransform t = transform();
    std::array<QPointF, 4> corners =
        t.isValid() ? t.projectedCorners(shown.size())
                    : std::array<QPointF, 4>{QPointF(0, 0), QPointF(shown.width(), 0),
                                             QPointF(shown.width(), shown.height()),
                                             QPointF(0, shown.height())};
    for (QPointF& corner : corners)
        corner += shown.topLeft();
    return corners;
}

QPointF VideoTextCanvasItem::pivot() const {
    const QRectF shown = displayFrame();
    const VideoOverlayTransform t = transform();
    return shown.topLeft() + QPointF(t.pivotX * shown.width(), t.pivotY * shown.height());
}

} // namespace morvane

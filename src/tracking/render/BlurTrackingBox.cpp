/*
 * Box arithmetic shared by the tracker: free functions over normalised boxes that keep no state
 * between calls.
 */
#include "tracking/render/BlurTrackingBox.h"

#include <algorithm>
#include <cmath>

namespace morvane::BlurTrackingBox {

QRectF bounded(const QRectF& box) {
    const double width = std::clamp(box.width(), 0.005, 1.0);
    const double height = std::clamp(box.height(), 0.005, 1.0);
    // The clamped size sets the limit, so the far edge stays at 1: x 0.9 with width 0.3 becomes
    // 0.7.
    const double x = std::min(std::max(box.x(), 0.0), 1 - width);
    const double y = std::min(std::max(box.y(), 0.0), 1 - height);
    return {x, y, width, height};
}

double distance(const QRectF& a, const QRectF& b) {
    const QPointF step = a.center() - b.center();
    return std::hypot(step.x(), step.y());
}

double area(const QRectF& box) {
    return box.width() * box.height();
}

QRectF centered(const QSizeF& size, const QPointF& center) {
    return {center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(),
            size.height()};
}

} // namespace morvane::BlurTrackingBox

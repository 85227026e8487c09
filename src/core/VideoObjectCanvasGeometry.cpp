#include "core/VideoObjectCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoObjectCanvasGeometry {

QPointF rotationHandle(std::span<const QPointF> corners) {
    if (corners.size() < 4)
        return corners.empty() ? QPointF() : corners.front();
    const QPointF topRight = corners[1];
    const QPointF d = topRight - corners[3];
    const double length = std::max(std::hypot(d.x(), d.y()), 1.0);
    return topRight + d / length * rotationHandleDistance;
}

QPainterPath path(std::span<const QPointF> points) {
    QPainterPath outline;
    if (points.empty())
        return outline;
    outline.moveTo(points.front());
    for (const QPointF& point : points.subspan(1))
        outline.lineTo(point);
    outline.closeSubpath();
    return outline;
}

bool hit(QPointF point, QPointF center, double size) {
    return std::hypot(point.x() - center.x(), point.y() - center.y()) <= size / 2;
}

} // namespace morvane::VideoObjectCanvasGeometry

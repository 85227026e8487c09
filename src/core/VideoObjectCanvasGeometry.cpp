/*
 * Works out where an overlay's outline, handles and pointer regions lie on the canvas.
 * displayFrame() brings a rectangle of the output picture into view points, transformedCorners()
 * projects it, and the corner list it returns fits rotationHandle(), path() and outlineRegion().
 * The functions keep no state, so a caller has to compute the corners again after the frame, the
 * canvas or the transform changes.
 */
#include "core/VideoObjectCanvasGeometry.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace morvane::VideoObjectCanvasGeometry {

namespace {

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

QRectF displayFrame(const QRectF& frame, QSizeF pixels, const QRectF& canvas) {
    // Written as !(x > 0) so that a not-a-number size is refused along with zero and negative
    // ones.
    if (!(pixels.width() > 0) || !(pixels.height() > 0) || frame.isNull() || !finite(frame))
        return {};
    // For a 1920 wide output on a canvas 640 wide at left 10, a frame at 960 lands at 10 + 0.5 *
    // 640 = 330.
    return {canvas.left() + frame.left() / pixels.width() * canvas.width(),
            canvas.top() + frame.top() / pixels.height() * canvas.height(),
            frame.width() / pixels.width() * canvas.width(),
            frame.height() / pixels.height() * canvas.height()};
}

// The validity test also protects projectedPoint(), which reads four corners without looking at
// their count.
std::array<QPointF, 4> transformedCorners(const QRectF& shown,
                                          const VideoOverlayTransform& transform) {
    // A transform that did not come from a checked document is drawn unprojected.
    std::array<QPointF, 4> corners =
        transform.isValid() ? transform.projectedCorners(shown.size())
                            : std::array<QPointF, 4>{QPointF(0, 0), QPointF(shown.width(), 0),
                                                     QPointF(shown.width(), shown.height()),
                                                     QPointF(0, shown.height())};
    // Projected corners are relative to the frame's own top-left, so that point is added to reach
    // view points.
    for (QPointF& corner : corners)
        corner = shown.topLeft() + corner;
    return corners;
}

QPointF pivotPoint(const QRectF& shown, const VideoOverlayTransform& transform) {
    return shown.topLeft() +
           QPointF(transform.pivotX * shown.width(), transform.pivotY * shown.height());
}

QPointF rotationHandle(std::span<const QPointF> corners) {
    if (corners.size() < 4)
        return corners.empty() ? QPointF() : corners.front();
    const QPointF topRight = corners[1];
    const QPointF d = topRight - corners[3];
    // For an upright 300 by 400 frame at the origin the diagonal is (300, -400), 500 long, and the
    // handle sits at (313.2, -17.6).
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

QRegion circleRegion(QPointF center, double size) {
    const QRectF box(center.x() - size / 2, center.y() - size / 2, size, size);
    // toAlignedRect() grows the box outwards to whole pixels, so rounding does not make the mask
    // smaller than the handle.
    return QRegion(box.toAlignedRect(), QRegion::Ellipse);
}

QRegion outlineRegion(std::span<const QPointF> corners, double margin) {
    QPolygonF polygon;
    for (const QPointF& corner : corners)
        polygon << corner;
    QRegion region(polygon.toPolygon(), Qt::WindingFill);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[(i + 1) % corners.size()];
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        // An edge between coinciding points has no direction and would divide by zero; the bands
        // of its neighbours cover that spot.
        if (!(length > 0))
            continue;
        const QPointF normal = QPointF(-d.y(), d.x()) / length * margin;
        const QPointF along = d / length * margin;
        // The band also runs past both ends, which fills the gaps at the corners: an edge from (0,
        // 0) to (10, 0) with margin 4 covers x from -4 to 14 and y from -4 to 4.
        const QPolygonF band{a - along + normal, b + along + normal, b + along - normal,
                             a - along - normal};
        region += QRegion(band.toPolygon(), Qt::WindingFill);
    }
    return region;
}

} // namespace morvane::VideoObjectCanvasGeometry

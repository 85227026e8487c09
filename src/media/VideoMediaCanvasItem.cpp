#include "media/VideoMediaCanvasItem.h"

#include <cmath>
#include <limits>

namespace morvane {

namespace {

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// A point of the view carried through a map of the picture's normalised coordinates.
QPointF through(const TrackingReprojection::Affine& map, const QRectF& canvas, QPointF point) {
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return point;
    const QPointF unit((point.x() - canvas.x()) / canvas.width(),
                       (point.y() - canvas.y()) / canvas.height());
    const QPointF mapped = map.point(unit);
    return {canvas.x() + mapped.x() * canvas.width(), canvas.y() + mapped.y() * canvas.height()};
}

} // namespace

VideoOverlayTransform VideoMediaCanvasItem::transform() const {
    return overlay.transform.value_or(VideoOverlayTransform());
}

QRectF VideoMediaCanvasItem::displayFrame() const {
    if (!(pixels.width() > 0) || !(pixels.height() > 0) || frame.isNull() || !finite(frame))
        return {};
    return {canvas.left() + frame.left() / pixels.width() * canvas.width(),
            canvas.top() + frame.top() / pixels.height() * canvas.height(),
            frame.width() / pixels.width() * canvas.width(),
            frame.height() / pixels.height() * canvas.height()};
}

QPointF VideoMediaCanvasItem::displayed(QPointF point) const {
    return through(zoomProjection, canvas, point);
}

QPointF VideoMediaCanvasItem::unzoomed(QPointF point) const {
    const std::optional<TrackingReprojection::Affine> inverse = zoomProjection.inverse();
    return inverse ? through(*inverse, canvas, point) : point;
}

std::array<QPointF, 4> VideoMediaCanvasItem::displayCorners() const {
    const QRectF shown = displayFrame();
    const VideoOverlayTransform t = transform();
    // A transform that did not come from a checked document is drawn unprojected.
    std::array<QPointF, 4> corners =
        t.isValid() ? t.projectedCorners(shown.size())
                    : std::array<QPointF, 4>{QPointF(0, 0), QPointF(shown.width(), 0),
                                             QPointF(shown.width(), shown.height()),
                                             QPointF(0, shown.height())};
    for (QPointF& corner : corners)
        corner = displayed(shown.topLeft() + corner);
    return corners;
}

QPointF VideoMediaCanvasItem::rawPivot() const {
    const QRectF shown = displayFrame();
    const VideoOverlayTransform t = transform();
    return shown.topLeft() + QPointF(t.pivotX * shown.width(), t.pivotY * shown.height());
}

QPointF VideoMediaCanvasItem::pivot() const {
    return displayed(rawPivot());
}

} // namespace morvane

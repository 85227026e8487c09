/*
 * Derives what the canvas draws and hit-tests from one overlay item. The frame goes from output
 * pixels to view points, then through the overlay's transform, and last through the zoom
 * projection; unzoomed undoes that last step.
 */
#include "media/VideoMediaCanvasItem.h"

#include "core/VideoObjectCanvasGeometry.h"

namespace morvane {

namespace G = VideoObjectCanvasGeometry;

namespace {

// A point of the view carried through a map of the picture's normalised coordinates.
QPointF through(const TrackingReprojection::Affine& map, const QRectF& canvas, QPointF point) {
    // Written as a negated comparison so that a NaN size is caught too, before the divisions
    // below.
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return point;
    // For a canvas at x 100 and 400 wide, a point at x 300 becomes 0.5.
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
    return G::displayFrame(frame, pixels, canvas);
}

QPointF VideoMediaCanvasItem::displayed(QPointF point) const {
    return through(zoomProjection, canvas, point);
}

QPointF VideoMediaCanvasItem::unzoomed(QPointF point) const {
    const std::optional<TrackingReprojection::Affine> inverse = zoomProjection.inverse();
    return inverse ? through(*inverse, canvas, point) : point;
}

std::array<QPointF, 4> VideoMediaCanvasItem::displayCorners() const {
    // The transform works on unzoomed corners, so the zoom has to be applied after it, corner by
    // corner.
    std::array<QPointF, 4> corners = G::transformedCorners(displayFrame(), transform());
    for (QPointF& corner : corners)
        corner = displayed(corner);
    return corners;
}

QPointF VideoMediaCanvasItem::rawPivot() const {
    return G::pivotPoint(displayFrame(), transform());
}

QPointF VideoMediaCanvasItem::pivot() const {
    return displayed(rawPivot());
}

} // namespace morvane

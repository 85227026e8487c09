/*
 * Derives view-point geometry from one text's output-pixel box: displayFrame maps the box into the
 * canvas rectangle, and displayCorners and pivot both start from that result, combined with the
 * overlay's transform or a default-constructed one.
 */
#include "text/views/VideoTextCanvasItem.h"

#include "core/VideoObjectCanvasGeometry.h"

namespace morvane {

namespace G = VideoObjectCanvasGeometry;

VideoOverlayTransform VideoTextCanvasItem::transform() const {
    return overlay.transform.value_or(VideoOverlayTransform());
}

QRectF VideoTextCanvasItem::displayFrame() const {
    return G::displayFrame(frame, pixels, canvas);
}

std::array<QPointF, 4> VideoTextCanvasItem::displayCorners() const {
    return G::transformedCorners(displayFrame(), transform());
}

QPointF VideoTextCanvasItem::pivot() const {
    return G::pivotPoint(displayFrame(), transform());
}

} // namespace morvane

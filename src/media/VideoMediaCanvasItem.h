#pragma once

#include "core/VideoOverlayTransform.h"
#include "media/VideoMediaOverlay.h"
#include "tracking/TrackingReprojectionAffine.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

namespace morvane {

// One media overlay as the on-video canvas shows it, with the geometry the canvas derives from
// it. Three spaces meet here: output pixels (`frame`, `pixels`), view points (`canvas`, where the
// whole output picture lies in the canvas view, origin top left) and the picture's normalised
// coordinates, 0…1 from its top-left corner, in which the zoom projection works.
struct VideoMediaCanvasItem {
    // The overlay as stored in the document.
    VideoMediaOverlay overlay;
    // Its rectangle in output pixels at `time`, before its transform.
    QRectF frame;
    QRectF canvas;
    QSizeF pixels;
    // The overlay's preview time, for which `frame` was computed.
    double time = 0;
    // Where the zoomed preview shows each point of the unzoomed picture.
    TrackingReprojection::Affine zoomProjection;

    bool operator==(const VideoMediaCanvasItem&) const = default;

    // The overlay's transform, or the neutral one when it has none.
    VideoOverlayTransform transform() const;
    // `frame` in view points, ignoring the zoom and the transform; the zero rectangle for an
    // output without area or a null or infinite frame.
    QRectF displayFrame() const;
    // A view point of the unzoomed picture where the zoomed preview shows it, and back. Without
    // an inverse of the zoom, `unzoomed` leaves the point as it is; so does either for a canvas
    // without area.
    QPointF displayed(QPointF point) const;
    QPointF unzoomed(QPointF point) const;
    // The outline as the user sees it (corner pin, rotation and zoom applied): top-left,
    // top-right, bottom-right, bottom-left.
    std::array<QPointF, 4> displayCorners() const;
    // The transform centre in view points, unzoomed; and as shown.
    QPointF rawPivot() const;
    QPointF pivot() const;
};

} // namespace morvane

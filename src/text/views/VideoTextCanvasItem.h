#pragma once

#include "core/VideoOverlayTransform.h"
#include "text/VideoTextOverlay.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

namespace morvane {

// One text overlay as the on-video text canvas shows it, with the geometry derived from it. Two
// spaces meet here: output pixels (`frame`, `pixels`) and view points (`canvas`, where the whole
// output picture lies inside the canvas view, origin top left, y down).
struct VideoTextCanvasItem {
    VideoTextOverlay overlay;
    // The text box in output pixels at `time`, before its transform (VideoTextRenderer's
    // baseFrame).
    QRectF frame;
    QRectF canvas;
    QSizeF pixels;
    // The text's own preview time, for which `frame` was computed.
    double time = 0;

    bool operator==(const VideoTextCanvasItem&) const = default;

    // The overlay's transform, or the neutral one (pivot at the centre) when it has none.
    VideoOverlayTransform transform() const;
    // `frame` in view points; the zero rectangle for an output without area or a null or
    // infinite frame.
    QRectF displayFrame() const;
    // The outline as drawn (corner pin and rotation applied): top-left, top-right,
    // bottom-right, bottom-left. A transform that fails its check is drawn unprojected.
    std::array<QPointF, 4> displayCorners() const;
    // The rotation centre in view points, inside the untransformed display frame.
    QPointF pivot() const;
};

} // namespace morvane

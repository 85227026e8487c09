/*
 * Tries a projection on a copy of the text and hands projectionHolds two probes: the tracked
 * region before projection, and whether a centre can be drawn.
 */
#include "text/TextProjectionCheck.h"

#include "text/VideoTextOverlay.h"
#include "tracking/TrackingProjectionCheck.h"

namespace morvane {

bool textProjectionHolds(const VideoTextOverlay& text, const TrackingProjection& projection,
                         double playhead) {
    // The copy must carry the projection even for the raw region, since having one widens the
    // bounds on automatic centres.
    VideoTextOverlay carried = text;
    carried.trackingProjection = projection;
    return projectionHolds(
        projection, text.start, text.end, playhead,
        [&](double t) -> std::optional<QRectF> {
            const std::optional<SubjectBox> box = carried.trackingRawROI(t, false);
            if (!box)
                return std::nullopt;
            return QRectF(box->x, box->y, box->width, box->height);
        },
        [&](double t) { return carried.projectedCenter(t, false).has_value(); });
}

} // namespace morvane

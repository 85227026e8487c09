#include "tracking/TrackingProjectionCheck.h"

#include "tracking/TrackingCheckTimes.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurRegion.h"

namespace morvane {

bool projectionHolds(const TrackingProjection& projection, double start, double end,
                     double playhead, const std::function<std::optional<QRectF>(double)>& rawBox,
                     const std::function<bool(double)>& alsoHolds) {
    if (!projection.isValid() || !projection.covers(start, end))
        return false;
    for (const double t : TrackingCheckTimes::projectionTimes(projection, start, end, playhead)) {
        const std::optional<QRectF> raw = rawBox(t);
        if (!raw || !projection.box(*raw, t) || !projection.clip(t) || (alsoHolds && !alsoHolds(t)))
            return false;
    }
    return true;
}

bool regionProjectionHolds(const VideoBlurRegion& region, const TrackingProjection& projection,
                           double playhead) {
    return projectionHolds(projection, region.start, region.end, playhead,
                           [&](double t) -> std::optional<QRectF> {
                               const SubjectBox box = region.rawBox(t, false);
                               return QRectF(box.x, box.y, box.width, box.height);
                           });
}

} // namespace morvane

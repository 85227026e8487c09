/*
 * Decides whether a projection can carry an item through a whole interval by trying it at a finite
 * set of times. Validity comes first, then coverage by the time maps, then the box and clip at
 * each check time, and the first failure ends the test. The region variants supply the interval
 * and raw boxes from the region itself.
 */
#include "tracking/TrackingProjectionCheck.h"

#include "tracking/TrackingCheckTimes.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurRegion.h"

namespace morvane {

namespace {

// Whether the projection covers [start, end] and places the item at every check time.
bool placesOverTimes(const TrackingProjection& projection, double start, double end,
                     double playhead, const std::function<std::optional<QRectF>(double)>& rawBox,
                     const std::function<bool(double)>& alsoHolds) {
    // Coverage tolerates tiny gaps, but a check time that lands in one still fails below, because
    // box finds no anchor time there.
    if (!projection.covers(start, end))
        return false;
    for (const double t : TrackingCheckTimes::projectionTimes(projection, start, end, playhead)) {
        const std::optional<QRectF> raw = rawBox(t);
        if (!raw || !projection.box(*raw, t) || !projection.clip(t) || (alsoHolds && !alsoHolds(t)))
            return false;
    }
    return true;
}

std::optional<QRectF> regionRawBox(const VideoBlurRegion& region, double t) {
    const SubjectBox box = region.rawBox(t, false);
    return QRectF(box.x, box.y, box.width, box.height);
}

} // namespace

bool projectionHolds(const TrackingProjection& projection, double start, double end,
                     double playhead, const std::function<std::optional<QRectF>(double)>& rawBox,
                     const std::function<bool(double)>& alsoHolds) {
    return projection.isValid() &&
           placesOverTimes(projection, start, end, playhead, rawBox, alsoHolds);
}

bool regionProjectionHolds(const VideoBlurRegion& region, const TrackingProjection& projection,
                           double playhead) {
    // The lambda borrows the region, which is enough because it is called only during this test.
    return projectionHolds(projection, region.start, region.end, playhead,
                           [&](double t) { return regionRawBox(region, t); });
}

bool regionProjectionHoldsOntoValidTarget(const VideoBlurRegion& region,
                                          const TrackingProjection& projection, double playhead) {
    // Skips only the target's own check, so the caller must have made it for this same target
    // canvas.
    return projection.isValidOntoValidTarget() &&
           placesOverTimes(projection, region.start, region.end, playhead,
                           [&](double t) { return regionRawBox(region, t); }, {});
}

} // namespace morvane

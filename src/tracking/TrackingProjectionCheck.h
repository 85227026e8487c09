#pragma once

#include <QRectF>

#include <functional>
#include <optional>

namespace morvane {

struct TrackingProjection;
struct VideoBlurRegion;

// Whether a projection carries a tracked item over [start, end]: the projection is valid, its
// time maps cover the interval, and at every check time (TrackingCheckTimes::projectionTimes
// with the playhead) the item has a raw box, the projection places that box, the target panel
// has a clip, and `alsoHolds` (when given) is true. No check times at all passes.
bool projectionHolds(const TrackingProjection& projection, double start, double end,
                     double playhead, const std::function<std::optional<QRectF>(double)>& rawBox,
                     const std::function<bool(double)>& alsoHolds = {});

// The test for a blur region (its raw box is always present): the one every feature that
// carries a region through a projection asks.
bool regionProjectionHolds(const VideoBlurRegion& region, const TrackingProjection& projection,
                           double playhead);
// The same test for a projection whose target canvas the caller has found valid already
// (TrackingProjection::isValidOntoValidTarget).
bool regionProjectionHoldsOntoValidTarget(const VideoBlurRegion& region,
                                          const TrackingProjection& projection, double playhead);

} // namespace morvane

/*
 * Bounds a projected position far more loosely than a canvas would, while still refusing NaN and
 * infinity.
 */
#include "text/TrackingReprojectionPoint.h"

#include <cmath>

namespace morvane::TrackingReprojection {

bool validPoint(const ReframeSample::Center& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::abs(point.x) <= 4096 &&
           std::abs(point.y) <= 4096;
}

} // namespace morvane::TrackingReprojection

/*
 * Limits on time and position for blur geometry; NaN and infinite times fail, and both limits
 * themselves are allowed.
 */
#include "tracking/BlurGeometryRules.h"

#include <cmath>

namespace morvane::BlurGeometryRules {

bool isWithinTimeLimit(double time) {
    return std::isfinite(time) && time >= 0 && time <= timeLimit;
}

bool fitsCanvas(const SubjectBox& box) {
    return box.isValid() && box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001;
}

} // namespace morvane::BlurGeometryRules

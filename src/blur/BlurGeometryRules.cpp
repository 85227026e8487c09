/*
 * Stateless checks that times, boxes and points hold usable numbers; they only report and never
 * clamp or change a value.
 */
#include "blur/BlurGeometryRules.h"

#include <cmath>

namespace morvane::BlurGeometryRules {

namespace {

constexpr double reprojectionLimit = 4096;

} // namespace

bool isWithinTimeLimit(double time) {
    return std::isfinite(time) && time >= 0 && time <= timeLimit;
}

bool fitsCanvas(const SubjectBox& box) {
    return box.isValid() && box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001;
}

bool isReprojectableBox(const SubjectBox& box) {
    // The limits apply to the origin and the size separately, not to the far edge: x 4096 with
    // width 4096 passes although its right edge lies at 8192.
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
           std::isfinite(box.height) && box.width > 0 && box.height > 0 &&
           std::abs(box.x) <= reprojectionLimit && std::abs(box.y) <= reprojectionLimit &&
           box.width <= reprojectionLimit && box.height <= reprojectionLimit;
}

bool isReprojectablePoint(const ReframeSample::Center& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) &&
           std::abs(point.x) <= reprojectionLimit && std::abs(point.y) <= reprojectionLimit;
}

} // namespace morvane::BlurGeometryRules

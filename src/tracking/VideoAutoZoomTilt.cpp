/*
 * Keeps two descriptions of a zoom tilt in one record: a direction with degrees, and optional
 * explicit angles per axis. setAxes writes both forms, while the resolved getters prefer an
 * explicit angle and fall back to the direction. hasRotation builds on those getters, and the JSON
 * functions carry an absent optional as an absent key. Nothing here rejects bad numbers except
 * isValid, so it has to run after loading or setting.
 */
#include "tracking/VideoAutoZoomTilt.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

namespace {

// An absent value passes because its fallback applies. The finite test turns away NaN and
// infinities.
bool isWithin(const std::optional<double>& value, double low, double high) {
    return !value || (std::isfinite(*value) && *value >= low && *value <= high);
}

} // namespace

void VideoAutoZoomTilt::setAxes(double horizontal, double vertical) {
    horizontalDegrees = horizontal;
    verticalDegrees = vertical;
    // The strict comparison sends a tie to the horizontal branch: (10, -10) becomes right, 10,
    // while (-5, 12) becomes down, 12.
    if (std::abs(vertical) > std::abs(horizontal)) {
        direction = vertical < 0 ? Direction::up : Direction::down;
        degrees = std::abs(vertical);
    } else {
        direction = horizontal < 0 ? Direction::left : Direction::right;
        degrees = std::abs(horizontal);
    }
}

bool VideoAutoZoomTilt::isValid() const {
    return std::isfinite(degrees) && degrees >= 0 && degrees <= 30 &&
           isWithin(horizontalDegrees, -30, 30) && isWithin(verticalDegrees, -30, 30) &&
           isWithin(pivotX, 0, 1) && isWithin(pivotY, 0, 1);
}

double VideoAutoZoomTilt::resolvedHorizontalDegrees() const {
    // Each axis falls back separately: with right, 15 and only verticalDegrees = 5 set, the result
    // is 15 horizontally and 5 vertically.
    if (horizontalDegrees)
        return *horizontalDegrees;
    switch (direction) {
    case Direction::left:
        return -degrees;
    case Direction::right:
        return degrees;
    case Direction::up:
    case Direction::down:
        return 0;
    }
    return 0;
}

double VideoAutoZoomTilt::resolvedVerticalDegrees() const {
    if (verticalDegrees)
        return *verticalDegrees;
    switch (direction) {
    case Direction::up:
        return -degrees;
    case Direction::down:
        return degrees;
    case Direction::left:
    case Direction::right:
        return 0;
    }
    return 0;
}

// Angles of at most 1e-9 count as zero, so rounding residue does not pass for a tilt.
bool VideoAutoZoomTilt::hasRotation() const {
    return std::abs(resolvedHorizontalDegrees()) > 1e-9 ||
           std::abs(resolvedVerticalDegrees()) > 1e-9;
}

QPointF VideoAutoZoomTilt::resolvedPivot() const {
    return {pivotX.value_or(0.5), pivotY.value_or(0.5)};
}

void to_json(Json& j, const VideoAutoZoomTilt& tilt) {
    j = Json{
        {"direction", tilt.direction}, {"degrees", tilt.degrees}, {"fillSpace", tilt.fillSpace}};
    if (tilt.horizontalDegrees)
        j["horizontalDegrees"] = *tilt.horizontalDegrees;
    if (tilt.verticalDegrees)
        j["verticalDegrees"] = *tilt.verticalDegrees;
    if (tilt.pivotX)
        j["pivotX"] = *tilt.pivotX;
    if (tilt.pivotY)
        j["pivotY"] = *tilt.pivotY;
}

void from_json(const Json& j, VideoAutoZoomTilt& tilt) {
    const ObjectReader r(j);
    // Every field is assigned, falling back to the struct's own defaults, so a reused object keeps
    // nothing of its earlier state.
    tilt.direction = r.optional("direction", VideoAutoZoomTilt::Direction::right);
    tilt.degrees = r.optional("degrees", 15.0);
    tilt.fillSpace = r.optional("fillSpace", false);
    tilt.horizontalDegrees = r.optional<double>("horizontalDegrees");
    tilt.verticalDegrees = r.optional<double>("verticalDegrees");
    tilt.pivotX = r.optional<double>("pivotX");
    tilt.pivotY = r.optional<double>("pivotY");
}

} // namespace morvane

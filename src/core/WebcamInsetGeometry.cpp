/*
 * Range-checks the camera window's centre and width and converts them to and from JSON, where all
 * three keys are required.
 */
#include "core/WebcamInsetGeometry.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

bool WebcamInsetGeometry::isValid() const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width))
        return false;
    // Only the centre is bounded: x 0 with width 0.5 passes and spans −0.25 to 0.25.
    return x >= 0 && x <= 1 && y >= 0 && y <= 1 && width >= 0.02 && width <= 1;
}

void to_json(Json& j, const WebcamInsetGeometry& geometry) {
    j = Json{{"x", geometry.x}, {"y", geometry.y}, {"width", geometry.width}};
}

void from_json(const Json& j, WebcamInsetGeometry& geometry) {
    const ObjectReader r(j);
    geometry.x = r.required<double>("x");
    geometry.y = r.required<double>("y");
    geometry.width = r.required<double>("width");
}

} // namespace morvane

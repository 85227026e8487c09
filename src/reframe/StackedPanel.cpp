/*
 * Checks the limits of one half's placement and converts it to and from JSON. Reading requires all
 * three numbers but does not check their ranges, so isValid has to be called on the result.
 */
#include "reframe/StackedPanel.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

bool StackedPanel::isValid() const {
    return std::isfinite(horizontal) && horizontal >= -1 && horizontal <= 1 &&
           std::isfinite(inward) && inward >= 0 && inward <= 1 && std::isfinite(zoom) &&
           zoom >= 1 && zoom <= 3;
}

void to_json(Json& j, const StackedPanel& panel) {
    j = Json{{"horizontal", panel.horizontal}, {"inward", panel.inward}, {"zoom", panel.zoom}};
}

void from_json(const Json& j, StackedPanel& panel) {
    const ObjectReader r(j);
    panel.horizontal = r.required<double>("horizontal");
    panel.inward = r.required<double>("inward");
    panel.zoom = r.required<double>("zoom");
}

} // namespace morvane

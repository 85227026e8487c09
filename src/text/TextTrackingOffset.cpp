/*
 * Checks that a displacement is finite and bounded, and reads and writes it as JSON; reading
 * applies no bound, which is left to isValid.
 */
#include "text/TextTrackingOffset.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

bool TextTrackingOffset::isValid() const {
    return std::isfinite(x) && std::isfinite(y) && std::abs(x) <= 4096 && std::abs(y) <= 4096;
}

void to_json(Json& j, const TextTrackingOffset& offset) {
    j = Json{{"x", offset.x}, {"y", offset.y}};
}

void from_json(const Json& j, TextTrackingOffset& offset) {
    const ObjectReader r(j);
    offset.x = r.required<double>("x");
    offset.y = r.required<double>("y");
}

} // namespace morvane

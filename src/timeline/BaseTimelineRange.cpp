/*
 * Checks a display range and converts it to and from JSON; reading does not call isValid(), so
 * that check is a separate step.
 */
#include "timeline/BaseTimelineRange.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

bool BaseTimelineRange::isValid() const {
    // An empty range such as 2 to 2 fails too.
    return std::isfinite(start) && start >= 0 && std::isfinite(end) && start < end;
}

void to_json(Json& j, const BaseTimelineRange& range) {
    j = Json{{"start", range.start}, {"end", range.end}};
}

void from_json(const Json& j, BaseTimelineRange& range) {
    ObjectReader r(j);
    range.start = r.required<double>("start");
    range.end = r.required<double>("end");
}

} // namespace morvane

/*
 * Checks the bounds of a time map and converts it to and from JSON; reading does not check the
 * bounds, so isValid is a separate call.
 */
#include "tracking/TrackingAnchorTimeMap.h"

#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace morvane {

bool TrackingAnchorTimeMap::isValid() const {
    // Start 10, end 20 and anchorStart 100 reach anchor time 110; the later of that and end may
    // not pass maximumTime.
    return std::isfinite(start) && std::isfinite(end) && std::isfinite(anchorStart) && start >= 0 &&
           start < end && anchorStart >= 0 &&
           std::max(end, (end + anchorStart) - start) <= maximumTime;
}

void to_json(Json& j, const TrackingAnchorTimeMap& map) {
    j = Json{{"start", map.start}, {"end", map.end}, {"anchorStart", map.anchorStart}};
}

void from_json(const Json& j, TrackingAnchorTimeMap& map) {
    const ObjectReader r(j);
    map.start = r.required<double>("start");
    map.end = r.required<double>("end");
    map.anchorStart = r.required<double>("anchorStart");
}

} // namespace morvane

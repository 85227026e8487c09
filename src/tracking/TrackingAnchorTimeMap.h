#pragma once

#include "platform/Json.h"

namespace morvane {

// Display times [start, end) on the target's clock that play anchor times from `anchorStart`
// at the same speed: anchor time = (t + anchorStart) − start.
struct TrackingAnchorTimeMap {
    static constexpr double maximumTime = 31536000;

    double start = 0;
    double end = 0;
    double anchorStart = 0;

    bool isValid() const;

    bool operator==(const TrackingAnchorTimeMap&) const = default;
};

void to_json(Json& j, const TrackingAnchorTimeMap& map);
void from_json(const Json& j, TrackingAnchorTimeMap& map);

} // namespace morvane

#pragma once

#include "platform/Json.h"
#include "reframe/VerticalReframe.h"

#include <optional>

namespace morvane {

// One slice of a montage-wide plan. A slice without a plan counts as covered; its crop window
// is the whole source frame.
struct TimedVerticalReframe {
    double start = 0;
    double end = 0;
    std::optional<VerticalReframe> plan;

    bool operator==(const TimedVerticalReframe&) const = default;
};

void to_json(Json& j, const TimedVerticalReframe& slice);
void from_json(const Json& j, TimedVerticalReframe& slice);

} // namespace morvane

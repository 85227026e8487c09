#pragma once

#include "platform/Json.h"

namespace morvane {

// A range of display time.
struct BaseTimelineRange {
    double start = 0;
    double end = 0;

    bool isValid() const;

    bool operator==(const BaseTimelineRange&) const = default;
};

void to_json(Json& j, const BaseTimelineRange& range);
void from_json(const Json& j, BaseTimelineRange& range);

} // namespace morvane

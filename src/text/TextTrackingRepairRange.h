#pragma once

#include "platform/Json.h"

namespace morvane {

// A span of a text's track whose samples came from a repair run.
struct TextTrackingRepairRange {
    double start = 0;
    double end = 0;

    bool operator==(const TextTrackingRepairRange&) const = default;
};

void to_json(Json& j, const TextTrackingRepairRange& range);
void from_json(const Json& j, TextTrackingRepairRange& range);

} // namespace morvane

#pragma once

#include "platform/Json.h"

namespace morvane {

// A displacement of a text's tracked path, in normalised canvas units.
struct TextTrackingOffset {
    double x = 0;
    double y = 0;

    static const TextTrackingOffset zero;

    bool operator==(const TextTrackingOffset&) const = default;

    // Both components finite with an absolute value of at most 4096.
    bool isValid() const;
};

inline constexpr TextTrackingOffset TextTrackingOffset::zero{0, 0};

void to_json(Json& j, const TextTrackingOffset& offset);
void from_json(const Json& j, TextTrackingOffset& offset);

} // namespace morvane

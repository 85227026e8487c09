#pragma once

#include "platform/CowOptional.h"

#include <cstddef>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The part of the selection's 9:16 plan that a vertical edit at one time applies to: the whole
// plan over IN–OUT, or one piece of a montage-wide plan over its overlap with IN–OUT.
struct VerticalTrackingScope {
    // The plan of the piece, or the selection's plan; either may be absent.
    CowOptional<VerticalReframe> plan;
    double start = 0;
    // Always greater than `start`.
    double end = 0;
    // The piece's index in the selection plan's timelinePlans; none for the whole plan.
    std::optional<std::size_t> pieceIndex;

    bool operator==(const VerticalTrackingScope&) const = default;
};

} // namespace morvane

#pragma once

#include "platform/Json.h"

namespace morvane {

// Placement of one source half inside its block of the two-halves layout.
struct StackedPanel {
    // Horizontal shift of the scaled half in output widths (positive: right), −1…1.
    double horizontal = 0;
    // Shift toward the seam between the blocks in block heights, 0…1.
    double inward = 0;
    // Width of the scaled half in output widths, 1…3.
    double zoom = 1;

    bool isValid() const;

    bool operator==(const StackedPanel&) const = default;
};

void to_json(Json& j, const StackedPanel& panel);
void from_json(const Json& j, StackedPanel& panel);

} // namespace morvane

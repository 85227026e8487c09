#pragma once

#include "platform/Json.h"

namespace morvane {

// Where the small camera window sits: its centre as fractions of the frame, and its width as a
// fraction of the frame width.
struct WebcamInsetGeometry {
    double x = 0;
    double y = 0;
    double width = 0;

    bool operator==(const WebcamInsetGeometry&) const = default;

    // Finite, centre in 0…1, width in 0.02…1.
    bool isValid() const;
};

void to_json(Json& j, const WebcamInsetGeometry& geometry);
void from_json(const Json& j, WebcamInsetGeometry& geometry);

} // namespace morvane

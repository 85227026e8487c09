#pragma once

#include "text/VideoTextOverlay.h"

#include <vector>

namespace morvane {

// The styled blocks of one subtitle line at one time, each laid out as a text overlay, and the
// opacity the whole line is drawn with.
struct SubtitleTypographyFrame {
    std::vector<VideoTextOverlay> overlays;
    double time = 0;
    double opacity = 1;

    bool operator==(const SubtitleTypographyFrame&) const = default;
};

} // namespace morvane

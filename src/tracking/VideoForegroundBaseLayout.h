#pragma once

#include "core/SubjectBox.h"
#include "platform/Json.h"

#include <optional>

namespace morvane {

// Where the main video is drawn while one media overlay in block mode holds. The list of them is
// part of every tracking canvas, so that a subject mask measured on one layout reads as stale on
// another.
struct VideoForegroundBaseLayout {
    double start = 0;
    double end = 0;
    // The block overlay's viewport, which places the main video on the canvas.
    SubjectBox viewport;
    // The overlay's canvas viewport, when it has one.
    std::optional<SubjectBox> canvasViewport;

    bool operator==(const VideoForegroundBaseLayout&) const = default;

    // A finite range inside 0…31,536,000 with start < end, a valid viewport inside the frame
    // (0.001 slack) and, when present, a valid canvas viewport inside the frame (1e-6 slack).
    bool isValid() const;
};

void to_json(Json& j, const VideoForegroundBaseLayout& layout);
// "start", "end" and "viewport" are required; "canvasViewport" may be missing.
void from_json(const Json& j, VideoForegroundBaseLayout& layout);

} // namespace morvane

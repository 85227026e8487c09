#pragma once

#include "platform/Json.h"
#include "tracking/VideoForegroundMask.h"

#include <optional>

namespace morvane {

struct VideoMediaOverlay;

// The removal of an overlay media's own background: the tracked subject mask of the overlay's
// source, measured in the source's own frame; pixels outside the subject become transparent.
struct VideoMediaBackgroundRemoval {
    VideoForegroundMask foreground;
    // Source time of the frame on which the subject was chosen.
    std::optional<double> referenceTime;

    bool operator==(const VideoMediaBackgroundRemoval&) const = default;

    // A valid mask measured on the bare source frame, without an outline.
    bool isValid() const;
    // The source time whose mask applies at timeline time t.
    double sourceTime(const VideoMediaOverlay& overlay, double t) const;
    // Whether the stored masks cover the overlay's source between the given timeline times
    // (absent: the overlay's own bounds).
    bool covers(const VideoMediaOverlay& overlay, std::optional<double> rangeStart,
                std::optional<double> rangeEnd) const;
    // Whether the mask was measured on the overlay's present source file. Reads the file's
    // metadata; false when the file cannot be examined.
    bool matchesSource(const VideoMediaOverlay& overlay) const;
};

void to_json(Json& j, const VideoMediaBackgroundRemoval& removal);
void from_json(const Json& j, VideoMediaBackgroundRemoval& removal);

} // namespace morvane

#pragma once

#include <optional>

namespace morvane {

// The spring pose of a word in word mode. The default value is the rest pose.
struct SubtitlePopPose {
    double scale = 1;
    double offset = 0; // displacement factor that the renderer scales
    double opacity = 1;

    bool operator==(const SubtitlePopPose&) const = default;

    // A word enters at 0.55 of its size with offset −0.3, overshoots and settles within 0.25 s,
    // mirrors that on its way out and fades out over its last 0.08 s.
    static SubtitlePopPose at(std::optional<double> elapsed, std::optional<double> remaining);
};

} // namespace morvane

#pragma once

#include "subtitles/SubtitleTextRange.h"

#include <QString>

#include <optional>

namespace morvane {

// What one subtitle line shows at one time.
struct SubtitleDisplayContent {
    QString text;                                      // empty when nothing is shown
    std::optional<SubtitleTextRange> highlightedRange; // drawn in the highlight colour
    // Entry and exit phases of the current word in word mode, on the 0.25 s scale of
    // SubtitlePopPose; absent when that animation does not run now.
    std::optional<double> animationElapsed;
    std::optional<double> animationRemaining;

    bool operator==(const SubtitleDisplayContent&) const = default;
};

} // namespace morvane

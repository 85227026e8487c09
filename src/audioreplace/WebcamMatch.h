#pragma once

#include "audioreplace/AudioReplacementMatch.h"

#include <optional>

namespace morvane {

// One stretch of the webcam alignment: where a part of the camera recording lies on the edited
// timeline, found by the sound the camera and the screencast share. Never stored in files.
struct WebcamMatch {
    // Seconds on the timeline; `end` exclusive.
    double start = 0;
    double end = 0;
    // The camera file's time that plays at `start`; none when the stretch is not aligned.
    std::optional<double> sourceOffset;
    // The alignment's score; 0 for a stretch that was not aligned.
    double confidence = 0;
    AudioReplacementMatch status = AudioReplacementMatch::unmatched;

    bool operator==(const WebcamMatch&) const = default;
};

} // namespace morvane

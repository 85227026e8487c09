#pragma once

#include "platform/Json.h"

#include <vector>

namespace morvane {

// The level curve of one sound: one linear RMS level (1 = full scale) per `step` seconds over
// `duration` seconds from time 0 of the timeline; level i covers [i × step, (i + 1) × step).
struct VideoAudioRMS {
    // The most levels a curve may hold.
    static constexpr double maximumLevelCount = 3'000'000;

    double step = 0;
    double duration = 0;
    std::vector<float> levels;

    bool operator==(const VideoAudioRMS&) const = default;

    // A positive finite step and duration, exactly ceil(duration / step) levels (1 … 3,000,000),
    // every level finite and not negative (-0 counts as 0).
    bool isValid() const;
    // The level at timeline time t; 0 outside [0, duration), for a non-finite time, for a curve
    // without levels and for a curve without a positive finite step.
    float level(double t) const;
};

// {"duration", "levels", "step"}. The reader is strict: all three keys are required and nothing
// is checked (callers test isValid).
void to_json(Json& j, const VideoAudioRMS& rms);
void from_json(const Json& j, VideoAudioRMS& rms);

} // namespace morvane

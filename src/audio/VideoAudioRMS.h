#pragma once

#include "platform/Json.h"

#include <vector>

namespace morvane {

// The level series of one sound: one RMS level per `step` seconds over `duration` seconds.
struct VideoAudioRMS {
    double step = 0;
    double duration = 0;
    std::vector<float> levels;

    bool operator==(const VideoAudioRMS&) const = default;
};

// {"duration", "levels", "step"}.
void to_json(Json& j, const VideoAudioRMS& rms);

} // namespace morvane

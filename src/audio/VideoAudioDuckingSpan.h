#pragma once

#include "audio/VideoAudioDuckingParameters.h"
#include "platform/Json.h"

namespace morvane {

// One stretch of a ducking timeline with the settings that apply there.
struct VideoAudioDuckingSpan {
    double start = 0;
    double end = 0;
    VideoAudioDuckingParameters configuration;

    bool operator==(const VideoAudioDuckingSpan&) const = default;

    // Both bounds finite, 0 ≤ start < end ≤ 365 days, and the configuration valid as a ducking.
    bool isValid() const;
};

// The reader is strict: "start", "end" and "configuration" are required.
void to_json(Json& j, const VideoAudioDuckingSpan& span);
void from_json(const Json& j, VideoAudioDuckingSpan& span);

} // namespace morvane

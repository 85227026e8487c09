#pragma once

#include "platform/Json.h"

namespace morvane {

// A time range of ducking settings, seconds on the edited timeline.
struct VideoAudioDuckingInterval {
    double start = 0;
    double end = 0;

    bool operator==(const VideoAudioDuckingInterval&) const = default;

    // Both bounds finite and 0 ≤ start < end ≤ 365 days.
    bool isValid() const;
};

// The reader is strict: "start" and "end" are required.
void to_json(Json& j, const VideoAudioDuckingInterval& interval);
void from_json(const Json& j, VideoAudioDuckingInterval& interval);

} // namespace morvane

#pragma once

#include "audio/VideoAudioDuckingInterval.h"
#include "audio/VideoAudioDuckingSource.h"
#include "platform/Json.h"

#include <optional>

namespace morvane {

struct VideoAudioDucking;

// One complete set of ducking settings without a timeline: the configuration of one span of a
// ducking timeline.
struct VideoAudioDuckingParameters {
    bool enabled = false;
    // Absent: no explicit side chain; the user of the settings falls back to its default
    // reference.
    std::optional<VideoAudioDuckingSource> source;
    double attenuationDB = -12;
    double thresholdDB = -35;
    double attack = 0.08;
    double release = 0.35;
    // Absent: the settings apply without a time limit.
    std::optional<VideoAudioDuckingInterval> interval;

    bool operator==(const VideoAudioDuckingParameters&) const = default;

    // The seven settings of a ducking, its timeline dropped.
    static VideoAudioDuckingParameters from(const VideoAudioDucking& ducking);
    // The same seven settings as a ducking without a timeline: the form every check and every
    // gain curve of a span works on.
    VideoAudioDucking ducking() const;
};

// The reader is strict: "enabled", "attenuationDB", "thresholdDB", "attack" and "release" are
// required and no default is filled in; "source" and "interval" may be missing.
void to_json(Json& j, const VideoAudioDuckingParameters& parameters);
void from_json(const Json& j, VideoAudioDuckingParameters& parameters);

} // namespace morvane

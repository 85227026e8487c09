#pragma once

#include "audio/VideoAudioDuckingConfiguration.h"

namespace morvane {

struct VideoAudioClip;

// A clip's ducking configuration with its playback settings: what a ducking plot shows.
struct VideoAudioDuckingSignal {
    VideoAudioDuckingConfiguration configuration;
    // The clip's sourceOffset.
    double offset = 0;
    double gain = 1;
    bool enabled = true;

    bool operator==(const VideoAudioDuckingSignal&) const = default;

    static VideoAudioDuckingSignal from(const VideoAudioClip& clip);
};

} // namespace morvane

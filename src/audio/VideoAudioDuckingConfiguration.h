#pragma once

#include "audio/VideoAudioDucking.h"

#include <QUuid>

namespace morvane {

struct VideoAudioClip;

// The part of a clip that decides its ducking gains: identity, window and ducking settings.
struct VideoAudioDuckingConfiguration {
    QUuid clipID;
    double start = 0;
    double end = 0;
    VideoAudioDucking ducking;

    bool operator==(const VideoAudioDuckingConfiguration&) const = default;

    static VideoAudioDuckingConfiguration from(const VideoAudioClip& clip);
};

} // namespace morvane

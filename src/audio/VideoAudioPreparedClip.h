#pragma once

#include "audio/VideoAudioClip.h"

#include <QString>

namespace morvane {

// An added clip already rendered into the added-audio cache.
struct VideoAudioPreparedClip {
    VideoAudioClip clip;
    // The PCM file.
    QString path;
    // The key the file was named after.
    QString cacheKey;

    bool operator==(const VideoAudioPreparedClip&) const = default;

    // Made for `other`: the same clip id and the same preparation inputs.
    bool matches(const VideoAudioClip& other) const {
        return clip.id == other.id && clip.hasSamePreparation(other);
    }
};

} // namespace morvane

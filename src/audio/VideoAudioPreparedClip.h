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
};

} // namespace morvane

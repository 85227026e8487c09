#pragma once

#include <QString>

#include <cstdint>

namespace morvane {

// The prepared whole-stream sound behind a clip, as the live mixer reads it: the stream from its
// time 0 for `duration` seconds, 48 kHz stereo float. Clips that play the same stream share one
// file and one key.
struct VideoAudioPCMSource {
    // The clip's media file, standardised.
    QString sourcePath;
    std::int64_t streamIndex = 0;
    // The clip's sourceDuration.
    double duration = 0;
    // The prepared PCM file.
    QString path;
    QString cacheKey;

    bool operator==(const VideoAudioPCMSource&) const = default;
};

} // namespace morvane

#pragma once

#include "audio/FileIdentity.h"
#include "audio/VideoAudioDucking.h"
#include "platform/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace morvane {

// Names the ducked rendering of one clip, "duck-" + key + ".caf". Version 3: the ducking
// follows the video's own sound (no referenceHash); 4: it names a source (the key of that
// source's level series when there is one); 5: it follows a timeline of spans (the key of a
// VideoAudioTimelineReferenceKey).
struct VideoAudioDuckKey {
    std::int64_t version = 3;
    QString raw;
    std::optional<FileIdentity> original;
    std::optional<std::int64_t> stream;
    double sourceDuration = 0;
    double start = 0;
    VideoAudioDucking ducking;
    std::optional<QString> referenceHash;
};

inline void to_json(Json& j, const VideoAudioDuckKey& key) {
    j = Json{{"version", key.version},
             {"raw", key.raw.toStdString()},
             {"sourceDuration", key.sourceDuration},
             {"start", key.start},
             {"ducking", key.ducking}};
    if (key.original)
        j["original"] = *key.original;
    if (key.stream)
        j["stream"] = *key.stream;
    if (key.referenceHash)
        j["referenceHash"] = key.referenceHash->toStdString();
}

} // namespace morvane

#pragma once

#include "audio/FileIdentity.h"
#include "platform/Json.h"

#include <cstdint>

namespace morvane {

// Names the level analysis of one audio stream, "rms-" + key + ".json".
struct VideoAudioRMSKey {
    std::int64_t version = 2;
    FileIdentity original;
    std::int64_t stream = 0;
    // The requested analysis length in seconds.
    double duration = 0;
};

inline void to_json(Json& j, const VideoAudioRMSKey& key) {
    j = Json{{"version", key.version},
             {"original", key.original},
             {"stream", key.stream},
             {"duration", key.duration}};
}

} // namespace morvane

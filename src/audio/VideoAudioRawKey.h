#pragma once

#include "audio/FileIdentity.h"
#include "platform/Json.h"

#include <cstdint>

namespace morvane {

// Names the raw rendering of one added clip, "raw-" + key + ".caf": the clip's source range as
// 48 kHz stereo float PCM.
struct VideoAudioRawKey {
    std::int64_t version = 3;
    FileIdentity media;
    std::int64_t stream = 0;
    // The source offset and the clip's length, both in whole 48 kHz frames, as seconds.
    double offset = 0;
    double duration = 0;
};

inline void to_json(Json& j, const VideoAudioRawKey& key) {
    j = Json{{"version", key.version},
             {"media", key.media},
             {"stream", key.stream},
             {"offset", key.offset},
             {"duration", key.duration}};
}

} // namespace morvane

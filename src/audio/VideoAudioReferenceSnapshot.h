#pragma once

#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioRMS.h"
#include "platform/Json.h"

namespace morvane {

// One analysed side-chain source of a ducking timeline.
struct VideoAudioReferenceSnapshot {
    VideoAudioDuckingSource source;
    VideoAudioRMS rms;
};

inline void to_json(Json& j, const VideoAudioReferenceSnapshot& snapshot) {
    j = Json{{"source", snapshot.source}, {"rms", snapshot.rms}};
}

} // namespace morvane

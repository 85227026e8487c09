#pragma once

#include "audio/VideoAudioRMS.h"
#include "audio/VideoAudioReferenceSnapshot.h"
#include "platform/Json.h"

#include <optional>
#include <vector>

namespace morvane {

// Names no file: its key is the referenceHash of a version-5 ducked rendering. The snapshots
// follow the source order of VideoAudioMixService::sortedSources.
struct VideoAudioTimelineReferenceKey {
    std::optional<VideoAudioRMS> original;
    std::vector<VideoAudioReferenceSnapshot> alternatives;
};

inline void to_json(Json& j, const VideoAudioTimelineReferenceKey& key) {
    j = Json{{"alternatives", key.alternatives}};
    if (key.original)
        j["original"] = *key.original;
}

} // namespace morvane

#pragma once

#include "audio/VideoAudioPrimaryMixRoute.h"
#include "platform/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::VideoAudioPrimaryMixService {

// Everything a materialised primary soundtrack depends on; its cache key names the file
// "raw-main-mix-" + key + ".caf". The identities are those of AudioReplacementService, so a
// recording replaced in place under the same path changes the key through `cameras`.
struct Key {
    std::int64_t version = 1;
    // The identity of the file carrying the screencast's sound.
    std::optional<QString> reference;
    std::optional<std::int64_t> stream;
    double duration = 0;
    Route route;
    // The identities of the distinct webcam recordings of the route, sorted.
    std::vector<QString> cameras;

    bool operator==(const Key&) const = default;
};

// Absent `reference` and `stream` are left out. The reader requires "version", "duration",
// "route" and "cameras".
void to_json(Json& j, const Key& key);
void from_json(const Json& j, Key& key);

} // namespace morvane::VideoAudioPrimaryMixService

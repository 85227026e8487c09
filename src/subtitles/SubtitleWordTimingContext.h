#pragma once

#include "platform/Json.h"

#include <QString>

#include <cstdint>

namespace morvane {

// What a track's word times were measured against: the source file and the montage time base
// (both 64-character lowercase SHA-256 identities) and the recognised audio stream. Consumers
// that rely on exact word times compare these with the current ones first.
struct SubtitleWordTimingContext {
    QString sourceIdentity;
    QString clockIdentity;
    std::int64_t audioStreamIndex = 0;

    bool operator==(const SubtitleWordTimingContext&) const = default;

    // Both identities are 64 lowercase hexadecimal digits and the stream index is in 0…4096.
    // Checks the form only, not that the identities still describe the open document.
    bool isValid() const;
};

void to_json(Json& j, const SubtitleWordTimingContext& value);
// All three keys are required.
void from_json(const Json& j, SubtitleWordTimingContext& value);

} // namespace morvane

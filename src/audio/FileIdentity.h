#pragma once

#include "platform/Json.h"

#include <QString>

#include <cstdint>

namespace morvane {

// The state of a source file that every added-audio cache key embeds: a file replaced by
// another with the same path, size and modification time keeps its identity.
struct FileIdentity {
    // Symbolic links resolved, then "." and ".." removed.
    QString path;
    std::int64_t size = 0;
    // Seconds since 1970 with the fraction kept; 0 when unknown.
    double modified = 0;

    bool operator==(const FileIdentity&) const = default;
};

void to_json(Json& j, const FileIdentity& identity);

} // namespace morvane

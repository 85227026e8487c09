#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace morvane::av {

// Where a cluster of a Matroska file begins and the time its blocks count from (in the
// segment's timestamp units, the time base libavformat gives Matroska's streams), found by
// reading the file's bytes without its demuxer.
struct MatroskaCluster {
    std::int64_t position = 0;
    // Where the next element begins.
    std::int64_t end = 0;
    std::int64_t timestamp = 0;

    // The cluster that begins last at or before `position` and no earlier than `earliest`,
    // whose time is at most `latest`. A cluster is taken only when its header reads whole (its
    // size, then its timestamp, after a checksum if there is one) and it ends at the file's end
    // or where another top-level element begins, so that picture or sound bytes that happen to
    // hold a cluster's mark are passed by.
    static std::optional<MatroskaCluster> before(const QString& path, std::int64_t position,
                                                 std::int64_t earliest, std::int64_t latest);
};

} // namespace morvane::av

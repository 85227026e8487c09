#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::VideoAudioWaveformService {

// One audio track of an asset: the n-th audio track (counted from 0 in the asset's order) or the
// track with a given track id.
struct Track {
    enum class Kind { ordinal, id };

    Kind kind = Kind::ordinal;
    std::int64_t value = 0;

    static Track ordinal(int n) { return {Kind::ordinal, n}; }
    static Track id(std::int32_t trackId) { return {Kind::id, trackId}; }

    bool operator==(const Track&) const = default;

    // Of the asset's audio tracks (in the asset's order): the one this names, if any.
    std::optional<std::size_t> select(const std::vector<int>& trackIds) const;
};

} // namespace morvane::VideoAudioWaveformService

/*
 * Resolves a track choice to a position in the caller's id list, not to an id.
 */
#include "waveform/VideoAudioWaveformTrack.h"

#include <algorithm>

namespace morvane::VideoAudioWaveformService {

std::optional<std::size_t> Track::select(const std::vector<int>& trackIds) const {
    if (kind == Kind::ordinal) {
        // With three ids, values 0 to 2 pass; -1 and 3 give nothing.
        if (value >= 0 && value < std::int64_t(trackIds.size()))
            return std::size_t(value);
        return std::nullopt;
    }
    const auto found = std::find(trackIds.begin(), trackIds.end(), value);
    if (found == trackIds.end())
        return std::nullopt;
    return std::size_t(found - trackIds.begin());
}

} // namespace morvane::VideoAudioWaveformService

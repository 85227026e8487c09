#pragma once

#include <cstdint>

namespace morvane::VideoAudioWaveformService {

// A stretch of one asset track: the 48 kHz frames [start, end) of the asset's own time axis,
// `framesPerBin` frames to a bin of the result.
struct Window {
    std::int64_t start = 0;
    std::int64_t end = 0;
    int framesPerBin = 1;

    bool operator==(const Window&) const = default;
};

} // namespace morvane::VideoAudioWaveformService

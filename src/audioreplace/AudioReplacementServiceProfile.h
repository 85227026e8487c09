#pragma once

#include "audioreplace/AudioReplacementRange.h"

#include <array>
#include <vector>

namespace morvane::AudioReplacementService {

// The sound profile of an analysis signal, one entry per frame of 80 samples (20 ms, 50 frames
// a second) in each of `bands` and `rms`.
struct Profile {
    static constexpr int frameLength = 80;
    static constexpr int framesPerSecond = 50;

    // The change of each band's log energy from the previous frame, limited to −4…4 (0 for the
    // first frame): below 180 Hz, 180–450 Hz, 450–900 Hz and above 900 Hz.
    std::array<std::vector<float>, 4> bands;
    // The stretches that hold distinguishable sound, in seconds, ascending and apart.
    std::vector<AudioReplacementRange> activeRanges;
    // The root mean square of each frame's samples.
    std::vector<float> rms;

    bool operator==(const Profile&) const = default;
};

} // namespace morvane::AudioReplacementService

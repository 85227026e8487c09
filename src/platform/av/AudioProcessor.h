#pragma once

#include <cstdint>

namespace morvane::av {

// A stage of the player's sound that runs on the audio output thread for every block, after the
// item's own sound is mixed and before the volume: it may add its own sound to the block or
// change it. It must never block, allocate or touch a file; it takes other threads' locks only
// with try_lock.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // `buffer` holds `frames` interleaved stereo frames at 48 kHz; the first sounds at
    // `timelineTime` (seconds of the item's timeline) and each frame advances the timeline by
    // `rate` / 48 000 s. While the player is paused or between items no block reaches it.
    virtual void render(float* buffer, std::int64_t frames, double timelineTime, double rate) = 0;
};

} // namespace morvane::av

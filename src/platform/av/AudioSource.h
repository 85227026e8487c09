#pragma once

#include <cstdint>

namespace morvane::av {

// Sound of the whole timeline that a player item carries beside its tracks, such as the live
// mix of added audio. The item's audio pipeline asks it for timeline sound on its decode thread
// and sums it with the item's tracks before the time stretcher, so that at every rate it keeps
// its pitch like the item's own sound. The pipeline reads about half a second ahead of what is
// heard.
//
// render() must never block, allocate, free memory or touch a file; it takes other threads'
// locks only with try_lock.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills `stereo48k` with `frames` frames of interleaved stereo 48 kHz sound (silence where it
    // has none); the first frame sounds at `timelineTicks` (ticks of the item's timeline), each
    // next one 1/48 000 s later.
    virtual void render(float* stereo48k, std::int64_t frames, std::int64_t timelineTicks) = 0;
};

} // namespace morvane::av

#pragma once

#include "platform/av/AudioOutput.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace morvane::av {

class NullAudioOutput;

// Where a device output goes on once its device stopped working: a NullAudioOutput pulls on at
// the clock's pace, and the frame counts go on from those the device reached, so that the
// player's clock neither stands still nor jumps back. begin() and end() belong to the device
// output's own thread; the counts may be read on any thread.
class SilentFallback {
public:
    struct Counts {
        std::int64_t pulled = 0;
        std::int64_t played = 0;
    };

    SilentFallback();
    ~SilentFallback();
    SilentFallback(const SilentFallback&) = delete;
    SilentFallback& operator=(const SilentFallback&) = delete;

    // Starts pulling in silence after the device's `reached` counts.
    void begin(const AudioOutput::Pull& pull, Counts reached);
    // Stops pulling; the counts reached, none when it was not pulling.
    std::optional<Counts> end();

    // The counts, the device's included; none while it is not pulling.
    std::optional<std::int64_t> pulledFrames() const;
    std::optional<std::int64_t> playedFrames() const;

private:
    mutable std::mutex mutex;
    std::unique_ptr<NullAudioOutput> output;
    Counts before;
};

} // namespace morvane::av

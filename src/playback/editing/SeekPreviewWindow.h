#pragma once

#include "platform/av/Composition.h"
#include "playback/editing/SeekPreviewCache.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The part of a source video track that one range proxy holds, in the track's own time scale N
// (units of 1/N s). Windows are laid on a 4-second grid and run 6 seconds from their grid start,
// so neighbours overlap by 2 seconds: from the first frame at or after the grid start up to the
// first frame at or after its end, or up to the track's end when no frame reaches that far.
struct SeekPreviewWindow {
    static constexpr int gridSeconds = 4;
    static constexpr int lengthSeconds = 6;
    static constexpr std::size_t maximumFrames = 720;

    // The first frame of the window (S).
    std::int64_t start = 0;
    // Where the window ends, exclusive (E).
    std::int64_t end = 0;
    // The presentation times of its frames from `start` on, ascending (R): the proxy's own
    // timestamps.
    std::vector<std::int64_t> frames;
    // The duration the last proxy frame gets so that the proxy ends exactly at `end` (D).
    std::int64_t lastDuration = 0;

    // The timestamp of the last proxy frame (K).
    std::int64_t lastFrame() const { return frames.back(); }
    // The window as engine ticks of the source track.
    av::TimeRange sourceRange(std::int32_t scale) const;

    // The grid start, in whole seconds, of the window built for a time of the track.
    static int anchor(double seconds);

    // The window of grid start `anchor` on a track of time scale `scale` that ends at `trackEnd`
    // (seconds), from the probed packets. None when a packet has no timestamp or shares one,
    // when no frame starts in the window, when the window would have to run to a track end that
    // is not a whole number of units or that its last packet does not reach, or when it holds
    // fewer than 2 or more than 720 frames.
    static std::optional<SeekPreviewWindow> make(const SeekPreviewCache::Probe& probe, int anchor,
                                                 std::int32_t scale, double trackEnd);
};

} // namespace morvane

#pragma once

namespace morvane {

// One source frame inside an exported range.
struct TrackingFrameStamp {
    // When the frame shows on the caller's output axis: relativeTime + the caller's displayStart.
    double time = 0;
    // The frame's presentation time from the start of the exported range, never negative.
    double relativeTime = 0;
    // From when a per-frame command for this frame applies, on the axis of relativeTime: 0 for
    // the first frame, else halfway between the previous frame and this one.
    double commandTime = 0;

    bool operator==(const TrackingFrameStamp&) const = default;
};

} // namespace morvane

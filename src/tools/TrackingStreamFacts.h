#pragma once

namespace morvane {

// What the frame-time listing needs to know of a video stream before it reads its frames.
struct TrackingStreamFacts {
    // Seconds per timestamp unit, above 0.
    double timeBase = 0;
    // The file's start time in seconds (format.start_time, 0 when absent or unreadable).
    double startTime = 0;
    // How far before and after the range frames are read: 32 frames, at least 2 s.
    double margin = 2;

    bool operator==(const TrackingStreamFacts&) const = default;
};

} // namespace morvane

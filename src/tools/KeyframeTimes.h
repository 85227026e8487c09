#pragma once

namespace morvane {

// One key frame of a video stream, in seconds from the file's timeline start: when it is shown,
// and when it is decoded (earlier when frames are reordered), which is where a stream copy that
// seeks on its output side starts on it.
struct KeyframeTimes {
    double shown = 0;
    double decoded = 0;

    bool operator==(const KeyframeTimes&) const = default;
};

} // namespace morvane

#pragma once

namespace morvane {

// A half-open span of time [lower, upper) in seconds; empty when lower equals upper.
struct SubtitleTimeRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const SubtitleTimeRange&) const = default;

    bool isEmpty() const { return lower == upper; }
};

} // namespace morvane

#pragma once

namespace morvane {

// The visible horizontal window of the timeline's scroll content, in points of that content.
struct TimelineVisibleRange {
    double start = 0;
    double width = 0;

    // Narrowed to the content width (at least 1 point wide) and moved inside it.
    TimelineVisibleRange clipped(double contentWidth) const;

    bool operator==(const TimelineVisibleRange&) const = default;
};

} // namespace morvane

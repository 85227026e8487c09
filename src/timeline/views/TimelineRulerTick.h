#pragma once

namespace morvane {

// One mark of the time ruler: its place as a fraction of the visible window (0 at the left
// edge, 1 at the right), the display time and the same instant after speed changes.
struct TimelineRulerTick {
    double position = 0;
    double authored = 0;
    double output = 0;

    bool operator==(const TimelineRulerTick&) const = default;
};

} // namespace morvane

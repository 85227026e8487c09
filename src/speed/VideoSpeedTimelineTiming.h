#pragma once

#include <QString>

// What the timeline shows of a time before and after speed changes: the ruler's ticks and the
// readouts' pairs of timecodes. Pure values, no state.
namespace morvane::VideoSpeedTimelineTiming {

// Two timecodes of one instant: `authored` before speed changes, `result` after them. Equal
// when both texts are; a readout shows the authored text beside the result only when they
// differ at the shown precision.
struct Label {
    QString authored;
    QString result;

    Label(double authoredTime, double outputTime, bool includeMilliseconds);

    bool isChanged() const { return authored != result; }
    bool operator==(const Label&) const = default;
};

// One mark of the time ruler: its place as a fraction of the visible window (0 at the left
// edge, 1 at the right), the display time and the same instant after speed changes.
struct Tick {
    double position = 0;
    double authored = 0;
    double output = 0;

    Label label(bool includeMilliseconds) const { return {authored, output, includeMilliseconds}; }
    bool operator==(const Tick&) const = default;
};

} // namespace morvane::VideoSpeedTimelineTiming

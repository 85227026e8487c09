#pragma once

#include <QUuid>

namespace morvane {

// One piece of material kept by an edit: where it played before and where it plays now, at
// the same speed.
struct BaseTimelineTimeMap {
    QUuid oldSpanID;
    QUuid newSpanID;
    double oldStart = 0;
    double oldEnd = 0;
    double newStart = 0;
    double newEnd = 0;

    // A time t of the piece moves to t + offset.
    double offset() const { return newStart - oldStart; }

    bool operator==(const BaseTimelineTimeMap&) const = default;
};

} // namespace morvane

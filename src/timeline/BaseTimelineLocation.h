#pragma once

#include "timeline/BaseTimelineSlice.h"

namespace morvane {

// What plays at one display time: the slice and the time of its medium.
struct BaseTimelineLocation {
    BaseTimelineSlice slice;
    double displayTime = 0;
    double sourceTime = 0;

    bool operator==(const BaseTimelineLocation&) const = default;
};

} // namespace morvane

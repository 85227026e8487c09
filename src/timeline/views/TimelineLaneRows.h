#pragma once

#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineLane.h"

#include <vector>

namespace morvane {

// The cached row assignment of one lane. Outside its gesture every refresh packs the current
// items; while the gesture runs the rows of its start stay (bars may overlap meanwhile), and
// the first refresh after it packs again. An empty cache is never used: it is packed afresh.
class TimelineLaneRows {
public:
    const TimelineLane::Rows& update(std::vector<TimelineIntervalLayout::Interval> items,
                                     TimelineIntervalLayout::Options packing, bool adjusting);
    const TimelineLane::Rows& rows() const { return shown; }

private:
    TimelineLane::Rows cached;
    TimelineLane::Rows shown;
};

} // namespace morvane

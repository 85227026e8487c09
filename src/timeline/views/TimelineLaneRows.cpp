/*
 * Switches a lane between its cached rows and a fresh packing.
 */
#include "timeline/views/TimelineLaneRows.h"

namespace morvane {

const TimelineLane::Rows&
TimelineLaneRows::update(std::vector<TimelineIntervalLayout::Interval> items,
                         TimelineIntervalLayout::Options packing, bool adjusting) {
    if (adjusting && !cached.empty()) {
        shown = cached;
        return shown;
    }
    shown = TimelineIntervalLayout::rows(std::move(items), packing);
    // Rows packed during a gesture stay out of the cache, so the next refresh packs again.
    if (!adjusting)
        cached = shown;
    return shown;
}

} // namespace morvane

/*
 * Packs blur regions into lane rows by giving the shared interval layout accessors for their start
 * and end; the regions are only read.
 */
#include "blur/VideoBlurTimelineLayout.h"

#include "timeline/TimelineIntervalLayout.h"

namespace morvane::VideoBlurTimelineLayout {

std::vector<std::vector<QUuid>> rows(std::span<const VideoBlurRegion> regions) {
    return TimelineIntervalLayout::rows(
        regions, [](const VideoBlurRegion& region) { return region.start; },
        [](const VideoBlurRegion& region) { return region.end; },
        TimelineIntervalLayout::exactRows);
}

} // namespace morvane::VideoBlurTimelineLayout

#include "timeline/TimelineVisibleRange.h"

#include <algorithm>
#include <cmath>

namespace morvane {

TimelineVisibleRange TimelineVisibleRange::clipped(double contentWidth) const {
    // A width that is not a number counts as one point.
    const double visible = std::min(std::isnan(width) ? 1.0 : std::max(width, 1.0), contentWidth);
    return {std::max(0.0, std::min(start, contentWidth - visible)), visible};
}

} // namespace morvane

#include "timeline/TimelineVisibleRange.h"

#include <algorithm>

namespace morvane {

TimelineVisibleRange TimelineVisibleRange::clipped(double contentWidth) const {
    const double visible = std::min(std::max(width, 1.0), contentWidth);
    return {std::max(0.0, std::min(start, contentWidth - visible)), visible};
}

} // namespace morvane

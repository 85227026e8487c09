/*
 * Computes the scroll origin that puts a cursor which has left the middle 64 % of the view back on
 * the nearer margin.
 */
#include "timeline/views/TimelineViewportFollow.h"

#include <algorithm>
#include <cmath>

namespace morvane::TimelineViewportFollow {

double origin(double cursor, double origin, double viewport, double document) {
    if (!std::isfinite(cursor) || !std::isfinite(origin) || !std::isfinite(viewport) ||
        !std::isfinite(document) || viewport <= 0 || viewport >= document)
        return origin;
    const double margin = 0.18 * viewport;
    double next = origin;
    if (cursor < origin + margin)
        next = cursor - margin;
    else if (cursor > origin + viewport - margin)
        next = cursor - viewport + margin;
    else
        return origin;
    // Viewport 100, document 1000, origin 0, cursor 90: 90 - 100 + 18 = 8. Results stay within 0
    // to 900.
    return std::clamp(next, 0.0, std::max(document - viewport, 0.0));
}

} // namespace morvane::TimelineViewportFollow

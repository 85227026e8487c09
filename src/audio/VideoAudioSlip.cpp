/*
 * Turns a drag distance into a source offset, always measured from the state at the drag's start.
 */
#include "audio/VideoAudioSlip.h"

#include <algorithm>
#include <cmath>

namespace morvane {

double VideoAudioSlip::offset(double translation, double pointsPerSecond) const {
    if (!std::isfinite(initialOffset) || !std::isfinite(sourceDuration) ||
        !std::isfinite(clipDuration) || !std::isfinite(translation) ||
        !std::isfinite(pointsPerSecond) || pointsPerSecond <= 0)
        return initialOffset;
    // From offset 2, dragging 50 points at 100 per second gives 2.5; a 10 s source with an 8 s
    // clip limits it to 2.
    const double candidate = std::max(initialOffset + translation / pointsPerSecond, 0.0);
    return std::min(candidate, std::max(sourceDuration - clipDuration, 0.0));
}

double VideoAudioSlip::pointerOffset(double translation, double pointsPerSecond) const {
    return offset(-translation, pointsPerSecond);
}

} // namespace morvane

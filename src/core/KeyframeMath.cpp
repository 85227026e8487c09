/*
 * Looks up keyframes by binary search and limits numbers to a range.
 */
#include "core/KeyframeMath.h"

namespace morvane::KeyframeMath {

std::optional<double> previousKeyframe(double atOrBefore, std::span<const double> keyframes) {
    const double limit = atOrBefore + 0.000001;
    std::size_t lo = 0;
    std::size_t hi = keyframes.size();
    // Keyframes before `lo` are within the limit and those from `hi` on are past it, so both meet
    // at the first one too late.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (keyframes[mid] <= limit)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return std::nullopt;
    return keyframes[lo - 1];
}

double clamped(double value, double lower, double upper) {
    const double raised = lower >= value ? lower : value;
    return upper < raised ? upper : raised;
}

} // namespace morvane::KeyframeMath

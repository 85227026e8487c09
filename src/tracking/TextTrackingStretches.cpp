/*
 * Stores only the indices where the path breaks and answers each query by binary search among
 * them.
 */
#include "tracking/TextTrackingStretches.h"

#include "tracking/TextTrackingMotion.h"

#include <algorithm>

namespace morvane {

TextTrackingStretches::TextTrackingStretches(std::span<const ReframeSample> samples)
    : count(samples.size()) {
    for (std::size_t k = 1; k < count; ++k)
        if (!TextTrackingMotion::joins(samples[k - 1], samples[k]))
            breaks.push_back(k);
}

// With breaks 3 and 7, index 3 finds 7 and steps back to 3: a break belongs to the stretch it
// starts.
std::size_t TextTrackingStretches::first(std::size_t index) const {
    const auto after = std::upper_bound(breaks.begin(), breaks.end(), index);
    return after == breaks.begin() ? 0 : *std::prev(after);
}

std::size_t TextTrackingStretches::last(std::size_t index) const {
    const auto after = std::upper_bound(breaks.begin(), breaks.end(), index);
    return after == breaks.end() ? count - 1 : *after - 1;
}

} // namespace morvane

#pragma once

#include <cstddef>

namespace morvane {

// The index of the last item whose time is ≤ t, found by bisection between the first and the
// last item of a sequence in time order; the caller has made sure that first ≤ t < last, so the
// item after the result brackets t from above.
template <class Items, class Time>
std::size_t timeBracket(const Items& items, double t, Time time) {
    std::size_t lo = 0;
    std::size_t hi = items.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (time(items[mid]) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace morvane

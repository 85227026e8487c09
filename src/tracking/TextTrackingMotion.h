#pragma once

#include "core/ReframeSample.h"
#include "platform/CowOptional.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane {
class TextTrackingStretches;
struct VerticalReframe;
} // namespace morvane

namespace morvane::TextTrackingMotion {

// Half the smoothing window, seconds.
inline constexpr double radius = 0.2;
// The largest shift smoothing may apply to a sample, canvas units.
inline constexpr double maximumCorrection = 0.005;

// Tells whether a motion boundary (a key, a repair edge, a montage or layout change) lies
// within [from, to]; smoothing never reaches across one.
using BoundaryTest = std::function<bool(double from, double to)>;

// Whether the path runs on without a break from `earlier` to the sample right after it: both
// sure, no jump into the later one, at most 0.5 s and 0.12 of the canvas apart.
bool joins(const ReframeSample& earlier, const ReframeSample& later);

// The smoothed centre of sample `index`: a weighted straight-line fit through the neighbours
// within ±0.2 s, only on continuous, confident stretches, and never more than 0.005 away from
// the measured centre. `index` must lie inside the list. `stretches`, when given, must have
// been made from these samples: the window is then found from them instead of walking the
// samples, with the same result.
ReframeSample::Center center(std::span<const ReframeSample> samples, std::size_t index,
                             const BoundaryTest& hasBoundary,
                             const TextTrackingStretches* stretches = nullptr);

// Whether a list sorted by `time` holds an item whose time lies in [from, to].
template <class Item, class Time>
bool hasTimeWithin(const std::vector<Item>& items, Time time, double from, double to) {
    const auto first = std::lower_bound(items.begin(), items.end(), from,
                                        [&](const Item& item, double t) { return time(item) < t; });
    return first != items.end() && time(*first) <= to;
}

// The layout part of a boundary test: whether a 9:16 plan changes within [from, to] (a montage
// slice edge, or a smart scene of the plan that governs `from` starting or ending there).
bool hasPlanBoundary(const CowOptional<VerticalReframe>& plan, double from, double to);

} // namespace morvane::TextTrackingMotion

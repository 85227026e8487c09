#pragma once

#include "core/ReframeSample.h"

#include <cstddef>
#include <functional>
#include <span>

namespace morvane::TextTrackingMotion {

// Half the smoothing window, seconds.
inline constexpr double radius = 0.2;
// The largest shift smoothing may apply to a sample, canvas units.
inline constexpr double maximumCorrection = 0.005;

// Tells whether a motion boundary (a key, a repair edge, a montage or layout change) lies
// within [from, to]; smoothing never reaches across one.
using BoundaryTest = std::function<bool(double from, double to)>;

// The smoothed centre of sample `index`: a weighted straight-line fit through the neighbours
// within ±0.2 s, only on continuous, confident stretches, and never more than 0.005 away from
// the measured centre. `index` must lie inside the list.
ReframeSample::Center center(std::span<const ReframeSample> samples, std::size_t index,
                             const BoundaryTest& hasBoundary);

} // namespace morvane::TextTrackingMotion

#pragma once

#include "core/ReframeSample.h"

#include <vector>

namespace morvane {

// Calms a tracked path without moving it across cuts, jumps, losses or gaps: positions are
// averaged only inside runs of confident, continuous samples, and residual movements smaller
// than a dead band are not followed.
namespace TrackingPathSmoother {

inline constexpr std::size_t minimumSampleCount = 3;
// A larger time step between neighbours starts a new run.
inline constexpr double gapLimit = 0.5;
// A larger step of the normalised centre between neighbours starts a new run.
inline constexpr double jumpLimit = 0.12;
// Half-width of the triangular weight window, seconds.
inline constexpr double kernelHalfWidth = 0.22;
// The smallest change of a smoothed coordinate that is followed.
inline constexpr double deadBand = 0.0012;

// The same samples (times, confidence and incoming centres kept) with the inner samples of each
// run of at least three moved to their smoothed positions. Paths that are too short, hold a
// value that is not finite, or whose times do not strictly increase come back unchanged.
std::vector<ReframeSample> smoothed(const std::vector<ReframeSample>& samples);

} // namespace TrackingPathSmoother

} // namespace morvane

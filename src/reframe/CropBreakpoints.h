#pragma once

#include "core/ReframeSample.h"
#include "reframe/ManualReframeRange.h"
#include "timeline/BaseTimelineRange.h"

#include <span>
#include <vector>

// The stretches of a moving crop over an exported range: the crop glides in a straight line
// between two breakpoints, so every time at which the path may bend or jump must be one.
namespace morvane::CropBreakpoints {

// Two breakpoints closer than this print as one time in "%.6f" command scripts, and the
// stretch between them would divide by a zero length.
inline constexpr double minimumSpacing = 1e-6;

// The sample times, the start, end and key times of the manual ranges and the repair edges.
std::vector<double> times(std::span<const ReframeSample> samples,
                          std::span<const ManualReframeRange> manualRanges,
                          std::span<const BaseTimelineRange> repairs);

// `start`, the times strictly between `start` and `end` sorted without duplicates, then `end`.
// A time less than minimumSpacing after the previous kept point, or before `end`, is dropped.
std::vector<double> points(std::vector<double> times, double start, double end);

} // namespace morvane::CropBreakpoints

#pragma once

#include "document/ClipSegment.h"
#include "reframe/VerticalReframe.h"

#include <cstdint>
#include <optional>
#include <span>

namespace morvane::BaseTimelinePlanMerge {

inline constexpr std::size_t maximumCount = 10000;
inline constexpr double tolerance = 0.0001;

// One 9:16 plan over a new main track of `duration` seconds from the fragments laid on it (they
// must tile 0…duration without gaps or overlaps beyond 0.0001 s): the single plan that already
// covers everything, or a container plan whose timed slices say which fragment's plan (or none)
// applies where. No value when the fragments cannot give one consistent plan: limits, a bad
// range, a fragment past the end, a plan of another source size, invalid or not covering its
// part, gaps, overlaps, or no plan at all.
std::optional<VerticalReframe> merge(std::span<const ClipSegment> clips, std::int64_t sourceWidth,
                                     std::int64_t sourceHeight, double duration);

} // namespace morvane::BaseTimelinePlanMerge

#pragma once

#include "timeline/BaseTimelineEdit.h"
#include "tracking/TrackingProjection.h"

#include <optional>

namespace morvane::BaseTimelineRetiming {

// A tracking projection carried through an edit: its target canvas moves to the new montage
// clock (plan and zooms re-timed with it) and its anchor time maps record where the measured
// material now plays. None when the projection is invalid, was made for another clock than the
// edit's old one, or is no longer valid afterwards; unchanged when the edit moves nothing.
std::optional<TrackingProjection> retimedProjection(const TrackingProjection& projection,
                                                    const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

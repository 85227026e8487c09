#pragma once

#include "platform/CowVector.h"
#include "speed/VideoSpeedEffect.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::BaseTimelineRetiming {

// Speed effects carried through an edit: every kept piece keeps the ramps of the whole effect
// (its envelope, moved with the piece), so a cut makes no new ramp; a piece that is not a valid
// effect on its own is dropped, the others stay.
CowVector<VideoSpeedEffect> speedEffects(const CowVector<VideoSpeedEffect>& effects,
                                         const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

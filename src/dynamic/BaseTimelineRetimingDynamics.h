#pragma once

#include "dynamic/VideoDynamicOverlay.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::BaseTimelineRetiming {

// Dynamic overlays carried through an edit: every kept piece keeps the clock of the whole
// overlay (written out, moved with the piece), so a stopwatch piece shows what the whole one
// showed there instead of restarting.
CowVector<VideoDynamicOverlay> videoDynamics(const CowVector<VideoDynamicOverlay>& overlays,
                                             const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

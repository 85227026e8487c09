#pragma once

#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"
#include "tracking/VideoAutoZoom.h"

namespace morvane::BaseTimelineRetiming {

// Auto zooms carried through an edit: every kept piece keeps the ramps of the whole zoom (its
// envelope is written out, moved with the piece); a tracked zoom's region and analysis plan are
// re-timed with it, and its path is dropped when nothing of the region survives. Only the
// inserted files that still play under the piece keep their recorded identities.
CowVector<VideoAutoZoom> autoZooms(const CowVector<VideoAutoZoom>& zooms,
                                   const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

#pragma once

#include "media/VideoMediaOverlay.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::BaseTimelineRetiming {

// Media overlays carried through an edit: every kept piece shows the part of its video it
// showed before (pictures have no offset to move), stays on the overlay's logical audio track
// and keeps the animation window of the whole overlay; webcam reveals and the local zoom are cut
// to the piece and moved (reveals moved alike share one derived id); a subject mask whose region
// does not reach into the piece is left as it was.
CowVector<VideoMediaOverlay> videoMedia(const CowVector<VideoMediaOverlay>& overlays,
                                        const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

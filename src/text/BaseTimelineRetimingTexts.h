#pragma once

#include "platform/CowVector.h"
#include "text/VideoTextOverlay.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::BaseTimelineRetiming {

// Text overlays carried through an edit: every kept piece keeps the animation window of the
// whole text (written out, moved with the piece); the subject mask, tracked path, keys (plus
// keys that pin the path at a cut), repairs and projection follow the material. A mask whose
// region does not reach into the piece is left as it was.
CowVector<VideoTextOverlay> videoTexts(const CowVector<VideoTextOverlay>& texts,
                                       const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

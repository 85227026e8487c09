#pragma once

#include "editor/EditState.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::TranscriptEditLimits {

// Whether the project stays within its limits after a transcript cut: no fragment would hold
// more than 32 pieces of blur regions or 128 pieces of any other effect list, the fragments
// together at most 10,000 pieces, and every fragment the edit makes keeps valid effect lists,
// subtitles and 9:16 plan. `baseline` is the editor's state before the cut.
bool fits(const BaseTimelineEdit& edit, const EditState& baseline);

} // namespace morvane::TranscriptEditLimits

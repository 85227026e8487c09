#pragma once

#include "editor/EditState.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane::TranscriptEditLimits {

// Whether the project stays within its limits after a transcript cut: no record list of a
// fragment would be cut into more pieces than its feature allows (32 for blur regions, 128 for
// the other lists), the fragments together at most 10,000 pieces, and every fragment the edit
// makes keeps valid records of every feature. `baseline` is the editor's state before the cut.
bool fits(const BaseTimelineEdit& edit, const EditState& baseline);

} // namespace morvane::TranscriptEditLimits

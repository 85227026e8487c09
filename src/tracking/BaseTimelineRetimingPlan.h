#pragma once

#include "platform/CowOptional.h"
#include "timeline/BaseTimelineEdit.h"

namespace morvane {
struct VerticalReframe;
}

namespace morvane::BaseTimelineRetiming {

// A 9:16 plan carried through an edit: its range becomes the new hull of its kept pieces; the
// tracked path, manual ranges with their keys, repairs, smart scenes with their panels and the
// slices of a montage plan are cut, moved and dropped with the material they follow. None when
// the edit removes the whole plan. Ids are kept by the first copy of a scene, range or key; later
// copies and new boundary keys get new ones. Validity is the caller's test.
CowOptional<VerticalReframe> plan(const CowOptional<VerticalReframe>& plan,
                                  const BaseTimelineEdit& edit);

} // namespace morvane::BaseTimelineRetiming

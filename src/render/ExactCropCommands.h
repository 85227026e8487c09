#pragma once

#include "reframe/VerticalReframe.h"
#include "tools/TrackingFrameStamp.h"

#include <QString>

#include <vector>

namespace morvane::ExactCropCommands {

// The sendcmd text of a vertical or smart crop at the exact source frames: one interval per
// frame, from its command time to the next frame's (the last to `duration`), written "%.17g".
// Without a smart layout each frame moves "crop@vertical" to the truncated corner of
// plan.cropRect(frame time); with one, each layout-wide panel j moves "crop@smart<j>" to the
// truncated corner of its geometry's source crop. Lines are joined by "\n"; no frames give "".
QString commands(const VerticalReframe& plan, const std::vector<TrackingFrameStamp>& frames,
                 double duration);

} // namespace morvane::ExactCropCommands

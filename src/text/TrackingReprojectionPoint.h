#pragma once

#include "reframe/ReframeSample.h"

namespace morvane::TrackingReprojection {

// A position expressed through a tracking projection may lie outside the canvas it is drawn
// on, but not without bound: both coordinates finite with an absolute value of at most 4096.
bool validPoint(const ReframeSample::Center& point);

} // namespace morvane::TrackingReprojection

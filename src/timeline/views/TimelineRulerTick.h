#pragma once

#include "speed/VideoSpeedTimelineTiming.h"

namespace morvane {

// One mark of the time ruler, with the display time and the same instant after speed changes.
using TimelineRulerTick = VideoSpeedTimelineTiming::Tick;

} // namespace morvane

#include "speed/VideoSpeedTimelineTiming.h"

#include "core/TimecodeFormatter.h"

namespace morvane::VideoSpeedTimelineTiming {

Label::Label(double authoredTime, double outputTime, bool includeMilliseconds)
    : authored(TimecodeFormatter::string(authoredTime, includeMilliseconds)),
      result(TimecodeFormatter::string(outputTime, includeMilliseconds)) {}

} // namespace morvane::VideoSpeedTimelineTiming

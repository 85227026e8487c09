#include "speed/VideoSpeedTimelineTiming.h"

#include "core/TimecodeFormatter.h"

namespace morvane::VideoSpeedTimelineTiming {

Label::Label(double authoredTime, double outputTime, bool includeMilliseconds)
    : authored(TimecodeFormatter::string(authoredTime, includeMilliseconds)),
      // Without speed changes both times are one: its text is made once.
      result(outputTime == authoredTime
                 ? authored
                 : TimecodeFormatter::string(outputTime, includeMilliseconds)) {}

} // namespace morvane::VideoSpeedTimelineTiming

/*
 * Computes a time that runs backward from an anchor and stops at 0; changing the rate moves the
 * anchor to the present first.
 */
#include "playback/editing/EditorReverseTransportClock.h"

#include <algorithm>
#include <cmath>

namespace morvane {

EditorReverseTransportClock::EditorReverseTransportClock(double outputTime, double uptime,
                                                         float newRate)
    : anchorTime(std::isnan(outputTime) ? 0 : std::max(outputTime, 0.0)), anchorUptime(uptime),
      rate(normalizedRate(newRate)) {}

double EditorReverseTransportClock::normalizedRate(float value) {
    if (!std::isfinite(value))
        return 1;
    const double rate = std::max(double(value), 0.25);
    return rate >= 16 ? 16 : rate;
}

double EditorReverseTransportClock::outputTime(double uptime) const {
    return std::max(0.0, anchorTime - rate * std::max(0.0, uptime - anchorUptime));
}

void EditorReverseTransportClock::setRate(float value, double uptime) {
    const double next = normalizedRate(value);
    if (next == rate)
        return;
    // The old rate and anchor must still be in place here. From 10 at rate 1, a change to 2 after
    // 4 seconds anchors at 6, and one second later gives 4.
    anchorTime = outputTime(uptime);
    anchorUptime = uptime;
    rate = next;
}

} // namespace morvane

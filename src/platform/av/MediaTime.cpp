/*
 * Converts times between seconds, ticks and 1/rate units, multiplying in 128 bits so that large
 * counts cannot overflow the product.
 */
#include "platform/av/MediaTime.h"

#include <cmath>

namespace morvane::av::MediaTime {

std::int64_t ticks(double seconds) {
    return std::llround(seconds * double(ticksPerSecond));
}

double seconds(std::int64_t ticks) {
    return double(ticks) / double(ticksPerSecond);
}

std::int64_t ticksToUnits(std::int64_t ticks, std::int64_t rate) {
    const __int128 scaled = __int128(ticks) * rate;
    __int128 units = scaled / ticksPerSecond;
    // Division truncates toward zero: -1 tick at rate 48000 gives 0, lowered here to -1.
    if (scaled % ticksPerSecond != 0 && scaled < 0)
        --units;
    return std::int64_t(units);
}

std::int64_t unitsToTicks(std::int64_t units, std::int64_t rate) {
    // Truncates toward zero, so unlike ticksToUnits an inexact negative result rounds up.
    return std::int64_t(__int128(units) * ticksPerSecond / rate);
}

} // namespace morvane::av::MediaTime

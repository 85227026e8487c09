/*
 * Checks the bounds of a ducking time range and carries them to and from JSON; reading does not
 * check the range, which is left to isValid().
 */
#include "audio/VideoAudioDuckingInterval.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

namespace {

// Seconds in 365 days of 86,400 seconds.
constexpr double maximumTime = 31'536'000;

} // namespace

bool VideoAudioDuckingInterval::isValid() const {
    return std::isfinite(start) && std::isfinite(end) && start >= 0 && start < end &&
           end <= maximumTime;
}

void to_json(Json& j, const VideoAudioDuckingInterval& interval) {
    j = Json{{"start", interval.start}, {"end", interval.end}};
}

void from_json(const Json& j, VideoAudioDuckingInterval& interval) {
    const ObjectReader r(j);
    interval.start = r.required<double>("start");
    interval.end = r.required<double>("end");
}

} // namespace morvane

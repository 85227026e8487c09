/*
 * Validates, samples and serialises a level curve. Reading JSON only fills the fields, so isValid
 * has to be asked afterwards, while level() guards itself against unusable curves.
 */
#include "audio/VideoAudioRMS.h"

#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace morvane {

bool VideoAudioRMS::isValid() const {
    if (!std::isfinite(step) || !std::isfinite(duration) || step <= 0 || duration <= 0)
        return false;
    // A last, partial step needs its own level: 10 s at 0.3 s gives 33.3, so 34 levels. A quotient
    // that overflows to infinity fails the limit.
    const double count = std::ceil(duration / step);
    if (!(count >= 1 && count <= maximumLevelCount) || double(levels.size()) != count)
        return false;
    return std::all_of(levels.begin(), levels.end(),
                       [](float level) { return std::isfinite(level) && level >= 0; });
}

float VideoAudioRMS::level(double t) const {
    if (!std::isfinite(t) || t < 0 || t >= duration || levels.empty())
        return 0;
    if (!std::isfinite(step) || step <= 0)
        return 0;
    // With a step of 0.5, time 1.3 gives 2.6 and so level 2; the clamp keeps a curve with too few
    // levels in bounds.
    const double last = double(levels.size() - 1);
    return levels[std::size_t(std::min(t / step, last))];
}

void to_json(Json& j, const VideoAudioRMS& rms) {
    j = Json{{"step", rms.step}, {"duration", rms.duration}, {"levels", rms.levels}};
}

void from_json(const Json& j, VideoAudioRMS& rms) {
    const ObjectReader r(j);
    rms.step = r.required<double>("step");
    rms.duration = r.required<double>("duration");
    rms.levels = r.required<std::vector<float>>("levels");
}

} // namespace morvane

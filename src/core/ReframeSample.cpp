/*
 * Converts path samples and their jump points to and from JSON and tells whether a point lies in
 * the frame. The sample's functions rely on the point's own pair for the nested object.
 */
#include "core/ReframeSample.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

bool ReframeSample::Center::isValid() const {
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= 1 && y >= 0 && y <= 1;
}

void to_json(Json& j, const ReframeSample::Center& center) {
    j = Json{{"x", center.x}, {"y", center.y}};
}

void from_json(const Json& j, ReframeSample::Center& center) {
    const ObjectReader r(j);
    center.x = r.required<double>("x");
    center.y = r.required<double>("y");
}

void to_json(Json& j, const ReframeSample& sample) {
    j = Json{{"time", sample.time},
             {"centerX", sample.centerX},
             {"centerY", sample.centerY},
             {"confident", sample.confident}};
    // The key is left out, not written as null, when the path does not jump here.
    if (sample.incomingCenter)
        j["incomingCenter"] = *sample.incomingCenter;
}

// Ranges are not checked while reading: a caller that needs a point inside the frame has to ask
// isValid() itself.
void from_json(const Json& j, ReframeSample& sample) {
    const ObjectReader r(j);
    sample.time = r.required<double>("time");
    sample.centerX = r.required<double>("centerX");
    sample.centerY = r.required<double>("centerY");
    sample.confident = r.required<bool>("confident");
    sample.incomingCenter = r.optional<ReframeSample::Center>("incomingCenter");
}

} // namespace morvane

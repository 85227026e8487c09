/*
 * Checks a colour's range, converts it to and from JSON and hashes it. from_json() stores the
 * numbers as read, so the range holds only once isValid() has confirmed it.
 */
#include "core/VideoRGBA.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

namespace {

bool isUnit(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

} // namespace

bool VideoRGBA::isValid() const {
    return isUnit(red) && isUnit(green) && isUnit(blue) && isUnit(alpha);
}

void to_json(Json& j, const VideoRGBA& value) {
    j = Json{
        {"red", value.red}, {"green", value.green}, {"blue", value.blue}, {"alpha", value.alpha}};
}

void from_json(const Json& j, VideoRGBA& value) {
    const ObjectReader r(j);
    value.red = r.required<double>("red");
    value.green = r.required<double>("green");
    value.blue = r.required<double>("blue");
    value.alpha = r.required<double>("alpha");
}

} // namespace morvane

std::size_t
std::hash<morvane::VideoRGBA>::operator()(const morvane::VideoRGBA& value) const noexcept {
    // std::hash<double> gives 0 and −0 the same hash, as equality requires.
    std::size_t seed = 0;
    // Shifting the running seed makes the order count, so swapped components normally hash apart.
    // Only fields that == compares may enter here, or equal colours could get different hashes.
    for (const double component : {value.red, value.green, value.blue, value.alpha})
        seed ^= std::hash<double>{}(component) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

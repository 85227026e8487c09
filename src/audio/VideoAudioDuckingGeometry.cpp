/*
 * Maps between plot positions and decibel levels and between slider fractions and times on a
 * logarithmic scale, and evaluates an exponential approach from one gain to another. The functions
 * share no state: each checks its inputs first, returns a fixed fallback when they are unusable,
 * and otherwise clamps its result or its fraction.
 */
#include "audio/VideoAudioDuckingGeometry.h"

#include "audio/VideoAudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::VideoAudioDuckingGeometry {

namespace {

bool isPositive(double value) {
    return std::isfinite(value) && value > 0;
}

double unit(double value) {
    return std::min(std::max(value, 0.0), 1.0);
}

} // namespace

double db(double y, double height, double low, double high) {
    if (!std::isfinite(y) || !isPositive(height))
        return high;
    // A y of 25 in a height of 100, with a range of -60 to 0, gives 0 - 60 * 0.25 = -15.
    return high - (high - low) * unit(y / height);
}

double y(double db, double height, double low, double high) {
    if (!std::isfinite(db) || !isPositive(height) || low >= high)
        return 0;
    return height * unit((high - db) / (high - low));
}

double time(double fraction, double low, double high) {
    if (!std::isfinite(fraction) || !(0 < low && low < high))
        return low;
    // The ends are the range's own bounds: exp(log(…)) lands an ulp or two off them, outside
    // the range at the top.
    const double f = unit(fraction);
    if (f == 0)
        return low;
    if (f == 1)
        return high;
    return std::clamp(std::exp(std::log(low) + f * std::log(high / low)), low, high);
}

double fraction(double time, double low, double high) {
    if (!std::isfinite(time) || !(0 < low && low < high))
        return 0;
    // The time is raised to `low` first, so the logarithm never sees zero or a negative number.
    // For a range of 0.01 to 1, a time of 0.1 gives log(10) / log(100) = 0.5.
    return unit(std::log(std::max(time, low) / low) / std::log(high / low));
}

float sampledResponse(double time, double timeConstant, double start, double target, double step) {
    if (!std::isfinite(time) || !std::isfinite(start) || !std::isfinite(target) ||
        !isPositive(timeConstant) || !isPositive(step))
        return std::isfinite(start) ? float(start) : 1.0f;
    const double frames = step * VideoAudioClip::sampleRate;
    // From 2^63 on, the frame count no longer fits the 64-bit integer it is rounded to below.
    if (!std::isfinite(frames) || frames >= 0x1p63)
        return float(start);
    // At least one frame per step, because the next lines divide by it.
    const std::int64_t perStep = std::max<std::int64_t>(std::llround(frames), 1);
    const std::int64_t frame = VideoAudioClip::audioFrame(time);
    const std::int64_t k = frame / perStep;
    const std::int64_t r = frame % perStep;
    // The distance to the target shrinks by this factor with each step, so after k steps c^k of it
    // is left. With 960 frames per step, frame 1440 gives k = 1 and r = 480, halfway between the
    // values at steps 1 and 2.
    const double c = std::exp(-step / timeConstant);
    const float a = float(target + (start - target) * std::pow(c, double(k)));
    const float b = float(target + (start - target) * std::pow(c, double(k + 1)));
    return a + (float(r) / float(perStep)) * (b - a);
}

} // namespace morvane::VideoAudioDuckingGeometry

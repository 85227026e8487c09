#pragma once

#include "platform/Json.h"

#include <array>

namespace morvane {

// The shape of a speed ramp, stored by case name. Speed ramps use these curves, not the easing
// of zooms and overlay animations.
enum class VideoSpeedCurve { linear, smooth, easeIn, easeOut };

template <> struct EnumNames<VideoSpeedCurve> {
    static constexpr std::array values{std::pair{VideoSpeedCurve::linear, "linear"},
                                       std::pair{VideoSpeedCurve::smooth, "smooth"},
                                       std::pair{VideoSpeedCurve::easeIn, "easeIn"},
                                       std::pair{VideoSpeedCurve::easeOut, "easeOut"}};
};

// Every curve in the order the inspector offers them.
inline constexpr std::array allVideoSpeedCurves{VideoSpeedCurve::linear, VideoSpeedCurve::smooth,
                                                VideoSpeedCurve::easeIn, VideoSpeedCurve::easeOut};

// The shaped progress of a ramp: linear p, smooth p²(3 − 2p), easeIn p², easeOut p(2 − p).
// The input is clamped first (anything not ≥ 0, NaN included, is 0; above 1 is 1), so every
// curve maps [0, 1] onto [0, 1] with 0 at 0 and 1 at 1.
double speedCurveValue(VideoSpeedCurve curve, double p);

} // namespace morvane

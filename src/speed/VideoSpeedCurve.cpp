/*
 * Shapes clamped ramp progress: p = 0.25 gives 0.15625 with smooth, 0.0625 with easeIn, 0.4375
 * with easeOut.
 */
#include "speed/VideoSpeedCurve.h"

namespace morvane {

double speedCurveValue(VideoSpeedCurve curve, double p) {
    const double x = p >= 0 ? (p > 1 ? 1.0 : p) : 0.0;
    switch (curve) {
    case VideoSpeedCurve::linear:
        return x;
    case VideoSpeedCurve::smooth:
        return x * x * (3 - 2 * x);
    case VideoSpeedCurve::easeIn:
        return x * x;
    case VideoSpeedCurve::easeOut:
        return x * (2 - x);
    }
    // An unlisted value acts as linear.
    return x;
}

} // namespace morvane

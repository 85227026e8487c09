#pragma once

#include <optional>
#include <span>

namespace morvane::KeyframeMath {

// The last keyframe not later than `atOrBefore` + 1e-6 s, from keyframe times sorted
// ascending; no value when there is none.
std::optional<double> previousKeyframe(double atOrBefore, std::span<const double> keyframes);

// The value raised to `lower`, then lowered to `upper`: with `lower` above `upper` the result
// is `upper`, and a value that is not a number stays one.
double clamped(double value, double lower, double upper);

} // namespace morvane::KeyframeMath

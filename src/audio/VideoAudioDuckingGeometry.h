#pragma once

namespace morvane::VideoAudioDuckingGeometry {

// Where levels and response times sit on a ducking plot and its logarithmic time sliders. A
// range is [low, high]; inputs outside a function's domain give its fixed fallback.

// The level at vertical position y (0 at the top) of a plot `height` high; `high` when y is
// not finite or the height is not a finite positive number.
double db(double y, double height, double low, double high);
// The vertical position of a level, clamped to the plot; 0 when the level is not finite, the
// height not a finite positive number or low ≥ high.
double y(double db, double height, double low, double high);
// The time at a slider fraction 0 … 1 on a logarithmic scale, never outside [low, high] and
// exactly `low` and `high` at 0 and 1; `low` when the fraction is not finite or the range is
// not 0 < low < high.
double time(double fraction, double low, double high);
// The inverse of time(); 0 when the time is not finite or the range is not 0 < low < high.
double fraction(double time, double low, double high);
// The envelope's one-pole smoothing `time` seconds after the gain set out from `start` towards
// `target` with time constant `timeConstant`, sampled per table step as the envelope's table
// is: the attack (falling) and release (rising) curves of the time sliders.
float sampledResponse(double time, double timeConstant, double start, double target,
                      double step = 0.02);

} // namespace morvane::VideoAudioDuckingGeometry

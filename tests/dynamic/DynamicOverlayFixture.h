#pragma once

#include "dynamic/VideoDynamicOverlay.h"

namespace morvane::test {

// A stopwatch over start…end in the upper part of the frame, on a blue colour plate.
inline VideoDynamicOverlay platedStopwatch(double start, double end) {
    VideoDynamicOverlay stopwatch;
    stopwatch.start = start;
    stopwatch.end = end;
    stopwatch.centerY = 0.2;
    stopwatch.width = 0.5;
    stopwatch.style.backgroundEnabled = true;
    stopwatch.style.backgroundColor = VideoRGBA{0.1, 0.2, 0.8, 1};
    stopwatch.style.backgroundOpacity = 0.9;
    return stopwatch;
}

// A counter from −5 to 5 with one decimal over start…end in the lower part of the frame, on a
// glass plate blurring the picture by 12 points.
inline VideoDynamicOverlay glassCounter(double start, double end) {
    VideoDynamicOverlay counter;
    counter.kind = VideoDynamicKind::counter;
    counter.start = start;
    counter.end = end;
    counter.fromValue = -5;
    counter.toValue = 5;
    counter.decimals = 1;
    counter.centerY = 0.75;
    counter.width = 0.3;
    counter.style.backgroundEnabled = true;
    counter.style.backgroundMode = VideoTextBackgroundMode::blur;
    counter.style.backgroundBlurRadius = 12;
    return counter;
}

} // namespace morvane::test

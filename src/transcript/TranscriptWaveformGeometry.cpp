/*
 * Maps strip positions to display times, moves one end of the marked range and rescales the
 * visible stretch. Unusable numbers raise no error: they give the viewport's start or return the
 * input range unchanged.
 */
#include "transcript/TranscriptWaveformGeometry.h"

#include <algorithm>
#include <cmath>

namespace morvane::TranscriptWaveformGeometry {

double time(double x, double width, const BaseTimelineRange& viewport) {
    if (!std::isfinite(width) || width <= 0 || !std::isfinite(x) || !viewport.isValid())
        return viewport.start;
    const double fraction = std::clamp(x / width, 0.0, 1.0);
    return viewport.start + fraction * (viewport.end - viewport.start);
}

BaseTimelineRange moving(Handle handle, double time, const BaseTimelineRange& range,
                         const TranscriptWaveformFocus& focus) {
    if (!std::isfinite(time))
        return range;
    BaseTimelineRange moved = range;
    // The window limit is applied innermost, so the step kept from the range's other end and the
    // reach into the suggestion outrank it.
    if (handle == Handle::start)
        moved.start = std::min(
            {std::max(time, focus.window.start), focus.selected.end - step, range.end - step});
    else
        moved.end = std::max(
            {std::min(time, focus.window.end), focus.selected.start + step, range.start + step});
    return focus.clamped(moved);
}

BaseTimelineRange zoomed(const BaseTimelineRange& viewport, const BaseTimelineRange& around,
                         const BaseTimelineRange& within, double factor) {
    if (!viewport.isValid() || !within.isValid() || !std::isfinite(factor) || factor <= 0)
        return viewport;
    const double available = within.end - within.start;
    double length =
        std::max(factor * (viewport.end - viewport.start), around.end - around.start + 0.04);
    length = std::max(length, std::min(available, 0.05));
    // Applied last, so the available length wins over both minimums above.
    length = std::min(length, available);
    double start = (around.start + around.end) / 2 - length / 2;
    // Shifts the stretch instead of shrinking it: length 5 centred on 1.5 would start at −1, so
    // within 0–12 it becomes 0–5.
    start = std::min(std::max(start, within.start), within.end - length);
    return {start, start + length};
}

} // namespace morvane::TranscriptWaveformGeometry

#pragma once

#include "timeline/BaseTimelineRange.h"
#include "transcript/TranscriptWaveformFocus.h"

namespace morvane::TranscriptWaveformGeometry {

// The two boundaries of a hand-marked range.
enum class Handle { start, end };

// The smallest length a boundary keeps from the other and from the suggested interval.
inline constexpr double step = 0.001;

// The time at `x` points of a plot `width` points wide showing `viewport`: positions left of
// the plot give its first time, right of it its last. The viewport's start for a width that is
// not positive, a non-finite position or an invalid viewport.
double time(double x, double width, const BaseTimelineRange& viewport);

// `range` with one boundary moved to `time`: kept inside the focus window, 1 ms from the other
// boundary and reaching 1 ms into the suggested interval, then clamped into the focus. A
// non-finite time gives the range back unchanged.
BaseTimelineRange moving(Handle handle, double time, const BaseTimelineRange& range,
                         const TranscriptWaveformFocus& focus);

// `viewport` scaled by `factor` and centred on `around`, inside `within`: never shorter than
// `around` plus 40 ms nor than 50 ms (or all of `within` when shorter), never longer than
// `within`. Unchanged for an invalid viewport or bound, or a factor that is not positive.
BaseTimelineRange zoomed(const BaseTimelineRange& viewport, const BaseTimelineRange& around,
                         const BaseTimelineRange& within, double factor);

} // namespace morvane::TranscriptWaveformGeometry

#pragma once

namespace morvane::TimelineViewportFollow {

// The horizontal scroll origin (points) that keeps the playhead at `cursor` inside the visible
// part of the timeline, with a margin of 18 % of the viewport on each side; `origin` unchanged
// when the cursor is inside, when the document fits the viewport, or for unusable values.
double origin(double cursor, double origin, double viewport, double document);

} // namespace morvane::TimelineViewportFollow

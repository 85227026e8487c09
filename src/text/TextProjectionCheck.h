#pragma once

namespace morvane {

struct TrackingProjection;
struct VideoTextOverlay;

// Whether `projection` carries the text's track over the text's own time: the test of a
// tracked region (projectionHolds) plus, at every check time, a drawn centre. The text is
// judged as drawn through `projection`, whatever projection it holds now.
bool textProjectionHolds(const VideoTextOverlay& text, const TrackingProjection& projection,
                         double playhead);

} // namespace morvane

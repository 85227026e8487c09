#pragma once

#include "platform/CancellationToken.h"
#include "reframe/render/ObjectTracker.h"
#include "text/EditorTextTrackingRepair.h"
#include "tracking/TrackingCanvasState.h"

#include <QString>

namespace morvane::EditorTextTrackingRepair {

// Re-tracks the text from `from` to the end of its repair interval, starting at `box` (current
// canvas), and merges the new stretch into its path. Blocks (run it on a worker). Throws
// MorvaneError(invalidRange) for an invalid text, no interval or one under 0.000001 s, or a box
// that is not valid or leaves the frame; the tracker's errors and merging's pass through;
// CancelledError when the token fires.
VideoTextOverlay track(ObjectTracker& tracker, const QString& url, const VideoTextOverlay& overlay,
                       double from, const SubjectBox& box, const TrackingCanvasState& canvas,
                       const ObjectTracker::Progress& onProgress,
                       const CancellationTokenPtr& token);

} // namespace morvane::EditorTextTrackingRepair

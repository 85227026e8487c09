#pragma once

#include "platform/CancellationToken.h"
#include "reframe/render/ObjectTracker.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"

#include <QImage>
#include <QString>

#include <optional>

namespace morvane {

// What tying a text to a moving object needs of the video: the frame the object is boxed on and
// the track of that box. The canvas (the 9:16 plan, the auto zooms and the source size) is the
// picture the tracker sees; the file is the source or the analysis copy of an edited montage.
// Both calls block (run them on a worker) and stop with CancelledError when the token fires.
namespace VideoTextTrackingService {

// The tracking canvas at `time`, the frame shown then before `before`. The canvas's own errors
// pass through: MorvaneError(invalidRange) for times or a canvas it cannot draw (base layouts
// among them), frameUnavailable.
QImage frame(const QString& url, double time, std::optional<double> before,
             const TrackingCanvasState& canvas, const CancellationTokenPtr& token);

// The text with `trackingSamples` from following its `trackingBox` from its start to its end
// with `tracker`; every other field stays. MorvaneError(invalidRange) before any frame is read
// for a negative or empty range or a missing, invalid or out-of-frame box; the tracker's errors
// pass through. `onProgress` is called from the tracker's thread.
VideoTextOverlay track(ObjectTracker& tracker, const QString& url, const VideoTextOverlay& overlay,
                       const TrackingCanvasState& canvas, const ObjectTracker::Progress& onProgress,
                       const CancellationTokenPtr& token);

// What texts ask the tracker: the box over [start, end) followed from `from` on the canvas, 30
// frames a second on frames at most 960 pixels long, the object's own centre (no camera
// framing), on the text's clock.
ObjectTracker::Request trackingRequest(const QString& url, double start, double end,
                                       const SubjectBox& box, double from,
                                       const TrackingCanvasState& canvas);

// The box lies inside the frame up to 0.000001 over the right and bottom edges.
bool fitsFrame(const SubjectBox& box);

} // namespace VideoTextTrackingService

} // namespace morvane

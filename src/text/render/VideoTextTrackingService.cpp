#include "text/render/VideoTextTrackingService.h"

#include "core/MorvaneError.h"
#include "reframe/render/VideoTrackingCanvas.h"

#include <cmath>

namespace morvane::VideoTextTrackingService {

namespace {

// Texts are followed at 30 frames a second on frames at most 960 pixels long, where the object
// is: not where a camera would frame it.
constexpr int analysisFrameRate = 30;
constexpr int maximumDimension = 960;
constexpr double edgeTolerance = 0.000001;

} // namespace

bool fitsFrame(const SubjectBox& box) {
    return box.isValid() && box.x + box.width <= 1 + edgeTolerance &&
           box.y + box.height <= 1 + edgeTolerance;
}

ObjectTracker::Request trackingRequest(const QString& url, double start, double end,
                                       const SubjectBox& box, double from,
                                       const TrackingCanvasState& canvas) {
    ObjectTracker::Request request;
    request.url = url;
    request.region.start = start;
    request.region.end = end;
    request.region.box = box;
    request.from = from;
    request.plan = canvas.plan;
    request.autoZooms = canvas.autoZooms;
    // A canvas with base layouts is refused by the canvas itself, never tracked without them.
    request.baseLayouts = canvas.foregroundBaseLayouts;
    request.sourceWidth = canvas.sourceWidth;
    request.sourceHeight = canvas.sourceHeight;
    request.analysisFrameRate = analysisFrameRate;
    request.maximumDimension = maximumDimension;
    request.cameraFraming = false;
    request.preservesSourceTiming = false;
    request.sourceDelta = 0;
    return request;
}

QImage frame(const QString& url, double time, std::optional<double> before,
             const TrackingCanvasState& canvas, const CancellationTokenPtr& token) {
    return VideoTrackingCanvas::frame(url, time, before, canvas, token);
}

VideoTextOverlay track(ObjectTracker& tracker, const QString& url, const VideoTextOverlay& overlay,
                       const TrackingCanvasState& canvas, const ObjectTracker::Progress& onProgress,
                       const CancellationTokenPtr& token) {
    if (!std::isfinite(overlay.start) || overlay.start < 0 || !std::isfinite(overlay.end) ||
        !(overlay.end > overlay.start) || !overlay.trackingBox || !fitsFrame(*overlay.trackingBox))
        throw MorvaneError(MorvaneError::Case::invalidRange);

    // The tracker follows blur regions: the box rides on one for the text's range.
    const ObjectTracker::Request request = trackingRequest(
        url, overlay.start, overlay.end, *overlay.trackingBox, overlay.start, canvas);
    const VideoBlurRegion carrier = tracker.track(request, onProgress, token);
    token->checkCancellation();
    VideoTextOverlay result = overlay;
    result.trackingSamples = carrier.samples;
    return result;
}

} // namespace morvane::VideoTextTrackingService

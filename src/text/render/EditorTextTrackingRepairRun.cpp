/*
 * Tracks one stretch of a text's path again and returns the text with the new samples merged in;
 * input is checked before the tracker starts, and the given overlay stays unchanged.
 */
#include "text/render/EditorTextTrackingRepairRun.h"

#include "core/MorvaneError.h"
#include "text/render/VideoTextTrackingService.h"

namespace morvane::EditorTextTrackingRepair {

VideoTextOverlay track(ObjectTracker& tracker, const QString& url, const VideoTextOverlay& overlay,
                       double from, const SubjectBox& box, const TrackingCanvasState& canvas,
                       const ObjectTracker::Progress& onProgress,
                       const CancellationTokenPtr& token) {
    const std::optional<TextTrackingRepairRange> stretch = interval(overlay, from);
    if (!overlay.isValid() || !stretch || stretch->end - stretch->start < 0.000001 ||
        !VideoTextTrackingService::fitsFrame(box))
        throw MorvaneError(MorvaneError::Case::invalidRange);

    const ObjectTracker::Request request = VideoTextTrackingService::trackingRequest(
        url, stretch->start, stretch->end, box, stretch->start, canvas);
    const VideoBlurRegion tracked = tracker.track(request, onProgress, token);
    // A result that arrives after cancellation is dropped here, before the merge.
    token->checkCancellation();
    // A view into `tracked`, which must outlive the merge; it stays empty when the tracker gave no
    // samples.
    std::span<const ReframeSample> samples;
    if (tracked.samples)
        samples = tracked.samples->vector();
    return merging(overlay, samples, *stretch, box);
}

} // namespace morvane::EditorTextTrackingRepair

#pragma once

#include "platform/CancellationToken.h"
#include "reframe/render/ObjectTracker.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundMask.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QString>

#include <functional>
#include <memory>

namespace morvane {

// Turns the subject picked on one frame into a finished cut-out: follows the subject's box over
// the mask's range with the object tracker, masks it at the reference times of that track, then
// withdraws the masks of the stretches the tracker was unsure of and flags them for review. The
// work is done on the tracking canvas the overlays are drawn on, and the result is anchored to
// it. `analyze` blocks (run it on a worker through a job), reports 0…0.45 while tracking and
// 0.45…1 while masking from the workers' threads, and throws CancelledError when the token
// fires; nothing of a failed run reaches the caller's mask.
class VideoForegroundAnalysisService {
public:
    using Progress = std::function<void(double)>;
    // Shaped like VideoBlurMaskAnalysisService::analyze: the region with its masks.
    using MaskAnalysis = std::function<VideoBlurRegion(
        const VideoBlurMaskAnalysisService::Request& request, const Progress& onProgress,
        const CancellationTokenPtr& token)>;

    // The longest range one analysis covers.
    static constexpr double longestRange = 600;
    // The share of the progress that tracking takes; masking takes the rest.
    static constexpr double trackingShare = 0.45;

    // The object tracker's forward run and the GrabCut subject masks.
    VideoForegroundAnalysisService();
    VideoForegroundAnalysisService(std::shared_ptr<ObjectTracker> tracker, MaskAnalysis masks);

    // The mask with its region tracked, masked and cleared where the track is unsure, on
    // `canvas`; the outline stays as it was. `from` is the time of the frame the subject was
    // picked on. MorvaneError(invalidRange) for an invalid mask or canvas, `from` outside
    // [start, end), a range over 600 s, or a region measured on another canvas or projected;
    // VideoBlurMaskAnalysisError(cacheLimit) for more than 1,801 mask times or a result that is
    // invalid or does not cover its range; the tracker's and the mask analysis' errors.
    VideoForegroundMask analyze(const QString& url, const VideoForegroundMask& foreground,
                                double from, const TrackingCanvasState& canvas,
                                const Progress& onProgress,
                                const CancellationTokenPtr& token = {}) const;

    // The region with mask samples at its mask times and at the edges of the track's sure and
    // unsure stretches before its first manual key; where the track is unsure there, a sample
    // has no image and is flagged, elsewhere it repeats the mask in force (flagged when that
    // one was or had no image). A region without mask or tracking samples is returned as it is.
    // VideoBlurMaskAnalysisError(cacheLimit) for more than 1,801 times.
    static VideoBlurRegion clearingUnsupportedContours(const VideoBlurRegion& region);

private:
    std::shared_ptr<ObjectTracker> tracker;
    MaskAnalysis masks;
    // The masks are found beside the tracker, from its canvases and its growing track.
    bool masksBesideTracker = false;
};

} // namespace morvane

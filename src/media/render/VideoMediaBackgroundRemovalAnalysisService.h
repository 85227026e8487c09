#pragma once

#include "platform/CancellationToken.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundMask.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace morvane {

// Removes the background of an inserted video: the subject the user picked on one of its frames
// is followed back to the start of the used part of the file and on to its end, on the file's own
// frames and clock, and masked there. Nothing of the main video's canvas (9:16 plan, zooms, base
// layouts) takes part. The service keeps no state; the tracker, the masks and the rule that keeps
// only the masks the foreground can stand behind are reached through what the constructor was
// given, so that tests can script them.
//
// Threads: `analyze` is awaited on the thread that calls it (the foreground feature's job, with
// an event loop); every stage runs on a worker through runOnWorker, one after the other except the
// two tracking runs, which run side by side. Progress
// reaches `onProgress` from those workers at once, so the receiver must be safe on any thread.
class VideoMediaBackgroundRemovalAnalysisService {
public:
    using Progress = std::function<void(double)>;
    using TrackingRequest = VideoBlurTrackingService::Request;

    // The object tracker's two runs, as VideoBlurTrackingService makes them. Both block and
    // report 0…1 from the caller's thread.
    class Tracker {
    public:
        virtual ~Tracker() = default;
        // Samples from `from` to the region's end.
        virtual VideoBlurRegion track(const TrackingRequest& request, const Progress& onProgress,
                                      const CancellationTokenPtr& token) const = 0;
        // Samples from `from` back to the region's start.
        virtual VideoBlurRegion trackBackward(const TrackingRequest& request,
                                              const Progress& onProgress,
                                              const CancellationTokenPtr& token) const = 0;
    };
    // Shaped like VideoBlurMaskAnalysisService::analyze: the region with its masks.
    using MaskAnalysis = std::function<VideoBlurRegion(
        const VideoBlurMaskAnalysisService::Request& request, const Progress& onProgress,
        const CancellationTokenPtr& token)>;
    // Keeps the masks only at the times the foreground rules support; throws beyond their cap.
    using ContourRule = std::function<VideoBlurRegion(const VideoBlurRegion& region)>;

    // The longest range one analysis covers, in seconds.
    static constexpr double longestRange = 600;
    // Backward tracking runs only for a seed later than the start by more than this.
    static constexpr double seedOffset = 1e-9;
    // Tracking takes this share of the progress, the masks the rest.
    static constexpr double trackingShare = 0.45;
    static constexpr int analysisFrameRate = 30;
    static constexpr int largestTrackingSide = 960;
    // How near the track must come to each end of the range.
    static constexpr double coverageTolerance = 1e-6;
    // The most distinct frame times one range may hold.
    static constexpr std::size_t mostFrameTimes = 300000;

    // The real tracker (OpenCV's CSRT follower), the GrabCut subject masks and the cut-out's
    // rule for supported contours.
    VideoMediaBackgroundRemovalAnalysisService();
    VideoMediaBackgroundRemovalAnalysisService(std::shared_ptr<const Tracker> tracker,
                                               MaskAnalysis masks, ContourRule contours);

    // `foreground` with its region tracked over [start, end) of the video at `path` from the
    // seed time `from` (seconds of the file), stamped with the file's frame times and masked,
    // measured on `canvas` (the bare source frame). While tracking, progress is w × the backward
    // run's fraction plus (0.45 − w) × the forward run's (w = (from − start) × 0.45 /
    // (end − start)); 0.45…1 while masking; it never decreases.
    // MorvaneError(invalidRange) before any frame is read for an invalid mask or canvas, `from`
    // outside [start, end), a range over 600 s, or a canvas with a plan, zooms or base layouts;
    // MorvaneError(frameUnavailable) when the track does not reach both ends of the range (within
    // 1e-6 s) or leaves the region invalid, before any mask is computed;
    // VideoBlurMaskAnalysisError(incompleteCoverage) when the finished masks miss part of the
    // range, cacheLimit when the finished mask is invalid; the errors of the tracker, the masks,
    // the contour rule and sourceFrameTimes; CancelledError after any stage once the token fires.
    QCoro::Task<VideoForegroundMask> analyze(QString path, VideoForegroundMask foreground,
                                             double from, TrackingCanvasState canvas,
                                             Progress onProgress,
                                             CancellationTokenPtr token = {}) const;

    // The sorted distinct presentation times, in seconds from the media's start, of the frames of
    // the file's first video track that are shown during [start, end): the frame shown at `start`
    // (pts ≤ start < next pts), then every later one before `end`. Read from the packet index
    // (no decoding; read once per file identity); times that are not finite or negative are left
    // out. Blocks: run it on a worker.
    // MorvaneError(invalidRange) for a range that is not finite, starts before 0 or is empty, a
    // file without a video track, or more than 300,000 times; MorvaneError(frameUnavailable)
    // when no frame is shown in the range; MediaError when the file cannot be read;
    // CancelledError, checked while the index is walked.
    static std::vector<double> sourceFrameTimes(const QString& path, double start, double end,
                                                const CancellationTokenPtr& token = {});

private:
    std::shared_ptr<const Tracker> tracker;
    MaskAnalysis masks;
    ContourRule contours;
};

} // namespace morvane

/*
 * Follows a picked subject through a video, masks it and withdraws the masks where the track is
 * unsure. analyze fills a tracking and a masking request from the same canvas and runs them either
 * in turn or side by side, with a feed carrying the tracker's frames to the mask analysis. The
 * masked region then passes through clearingUnsupportedContours and is checked before it is
 * returned. When both run together, the mask thread uses locals of analyze by reference, so those
 * have to be declared before it.
 */
#include "foreground/render/VideoForegroundAnalysisService.h"

#include "core/MorvaneError.h"
#include "platform/ReadAheadThread.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/render/BlurObjectTracker.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

namespace {

[[noreturn]] void invalidRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

[[noreturn]] void tooLarge() {
    throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
}

} // namespace

VideoForegroundAnalysisService::VideoForegroundAnalysisService()
    : VideoForegroundAnalysisService(std::make_shared<BlurObjectTracker>(),
                                     [service = VideoBlurMaskAnalysisService()](
                                         const VideoBlurMaskAnalysisService::Request& request,
                                         const Progress& onProgress,
                                         const CancellationTokenPtr& token) {
                                         return service.analyze(request, onProgress, token);
                                     }) {
    // Only this constructor sets it; with a tracker and masks passed in, analyze waits for the
    // whole track before masking.
    masksBesideTracker = true;
}

VideoForegroundAnalysisService::VideoForegroundAnalysisService(
    std::shared_ptr<ObjectTracker> tracker, MaskAnalysis masks)
    : tracker(std::move(tracker)), masks(std::move(masks)) {}

VideoForegroundMask
VideoForegroundAnalysisService::analyze(const QString& url, const VideoForegroundMask& foreground,
                                        double from, const TrackingCanvasState& canvas,
                                        const Progress& onProgress,
                                        const CancellationTokenPtr& token) const {
    const VideoBlurRegion& given = foreground.region;
    // NaN fails every comparison below.
    if (!foreground.isValid() || !canvas.isValid() || !std::isfinite(from) ||
        !(given.start <= from && from < given.end) || !(given.end - given.start <= longestRange))
        invalidRange();
    checkCancellation(token);

    VideoBlurRegion region = given;
    // Results of an earlier analysis go first, so they cannot mix with the new track's masks.
    region.clearMaskAnalysis();
    // Only a track measured on this very canvas (or none yet) is followed on.
    if (region.trackingProjection && !(region.trackingProjection->geometryIdentity &&
                                       region.trackingProjection->target == canvas))
        invalidRange();
    region.trackingProjection = TrackingProjection::make(canvas, canvas);

    const auto report = [&onProgress](double fraction) {
        if (onProgress && std::isfinite(fraction))
            onProgress(std::clamp(fraction, 0.0, 1.0));
    };

    ObjectTracker::Request tracking;
    tracking.url = url;
    tracking.region = region;
    tracking.from = from;
    tracking.plan = canvas.plan;
    tracking.autoZooms = canvas.autoZooms;
    tracking.baseLayouts = canvas.foregroundBaseLayouts;
    tracking.sourceWidth = canvas.sourceWidth;
    tracking.sourceHeight = canvas.sourceHeight;
    tracking.analysisFrameRate = 30;
    tracking.maximumDimension = 960;
    tracking.cameraFraming = false;
    tracking.preservesSourceTiming = false;
    tracking.sourceDelta = 0;
    VideoBlurMaskAnalysisService::Request masking;
    masking.url = url;
    masking.plan = canvas.plan;
    masking.sourceWidth = canvas.sourceWidth;
    masking.sourceHeight = canvas.sourceHeight;
    masking.autoZooms = canvas.autoZooms;
    masking.baseLayouts = canvas.foregroundBaseLayouts;
    masking.sourceClock = false;
    masking.sourceDelta = 0;
    // Masked on frames of the size the subject was followed on.
    masking.maximumDimension = tracking.maximumDimension;
    const Progress trackingProgress = [&report](double p) {
        report(std::clamp(p, 0.0, 1.0) * trackingShare);
    };
    // With trackingShare at 0.45, tracking at 0.5 reports 0.225 and masking at 0.5 reports 0.45 +
    // 0.5 × 0.55 = 0.725.
    const auto maskingProgress = [&report](double p) {
        report(trackingShare + std::clamp(p, 0.0, 1.0) * (1 - trackingShare));
    };

    VideoBlurRegion masked;
    if (!masksBesideTracker) {
        masking.region = tracker->track(tracking, trackingProgress, token);
        checkCancellation(token);
        masked = masks(masking, maskingProgress, token);
    } else {
        // The masks are found beside the tracker, each as soon as the track has passed its
        // time, on the canvases the tracker made. Their progress is held back until the
        // tracking is over, so that the bar shows the tracking, then the masking.
        const auto feed = std::make_shared<TrackedCanvasFeed>();
        tracking.onFrame = [feed](const ObjectTracker::SteppedFrame& frame) { feed->offer(frame); };
        // The region has no new track yet; the mask analysis learns it through the feed.
        masking.region = region;
        masking.tracked = feed;
        struct HeldProgress {
            std::mutex mutex;
            bool tracked = false;
            std::optional<double> last;
        };
        // Shared by the mask thread and this one, hence the mutex; declared before maskRun so that
        // it outlives the thread.
        HeldProgress held;
        const Progress heldMaskingProgress = [&held, &maskingProgress](double p) {
            const std::lock_guard lock(held.mutex);
            held.last = p;
            if (held.tracked)
                maskingProgress(p);
        };
        // One thread runs the mask analysis and hands its region over; it is stopped and
        // waited for when the tracker fails.
        ReadAheadThread<VideoBlurRegion> maskRun(
            1,
            [&](const ReadAheadThread<VideoBlurRegion>::Put& put,
                const CancellationTokenPtr& stop) {
                // Listens to stop, not token, so it can be ended when the tracker throws although
                // the caller has not cancelled.
                put(masks(masking, heldMaskingProgress, stop));
            },
            token);
        // Tracking runs on this thread. The finished region must reach the feed before next() is
        // called, since next() waits for masks that depend on it.
        feed->finish(tracker->track(tracking, trackingProgress, token));
        checkCancellation(token);
        {
            const std::lock_guard lock(held.mutex);
            held.tracked = true;
            // Shows at once what masking reached meanwhile: a held 0.4 moves the bar from 0.45 to
            // 0.67.
            if (held.last)
                maskingProgress(*held.last);
        }
        std::optional<VideoBlurRegion> result = maskRun.next();
        // Empty means the mask thread ended without handing over a region.
        if (!result)
            throw MorvaneError(MorvaneError::Case::frameUnavailable);
        masked = std::move(*result);
    }
    checkCancellation(token);

    VideoForegroundMask result = foreground;
    result.region = clearingUnsupportedContours(masked);
    if (!result.isValid() || result.needsAnalysis())
        tooLarge();
    return result;
}

// Merges the mask times with the times where the track turns sure or unsure, then walks them once
// with a cursor into each list. Say masks lie at 0 and 2, and track samples at 0, 1, 2 and 3 are
// sure, unsure, unsure and sure, in a region of 0 to 4 without manual keys: the result has samples
// at 0, 1, 2 and 3, those at 1 and 2 have no image, and the one at 3 repeats the mask of 2.
VideoBlurRegion
VideoForegroundAnalysisService::clearingUnsupportedContours(const VideoBlurRegion& region) {
    if (!region.maskSamples || region.maskSamples->empty() || !region.samples ||
        region.samples->empty())
        return region;
    const CowVector<VideoBlurMaskSample>& masks = *region.maskSamples;
    const CowVector<ReframeSample>& track = *region.samples;
    // The track is judged only up to the first manual key: from there the user's keys lead.
    const double judgedUntil = region.manualKeys.empty()
                                   ? region.end
                                   : std::min(region.manualKeys.front().time, region.end);
    const auto judged = [&](double time) { return region.start <= time && time < judgedUntil; };

    std::vector<double> times;
    times.reserve(masks.size() + 2);
    for (const VideoBlurMaskSample& sample : masks)
        times.push_back(sample.time);
    if (judged(track.front().time))
        times.push_back(track.front().time);
    // Only a change of confidence adds a time; in a run of equally sure samples the first one
    // stands for the rest.
    for (std::size_t i = 1; i < track.size(); ++i)
        if (track[i].confident != track[i - 1].confident && judged(track[i].time))
            times.push_back(track[i].time);
    std::sort(times.begin(), times.end());
    // A mask and a track sample at exactly the same time would otherwise give two samples and
    // count twice against the limit.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() > VideoBlurRegion::maximumMaskSampleCount)
        tooLarge();

    std::vector<VideoBlurMaskSample> cleared;
    cleared.reserve(times.size());
    // Index of the last mask at or before the time; it starts at 0, so a time before the first
    // mask uses that first mask. Neither cursor moves back, which relies on the sorted times.
    std::size_t mask = 0;
    std::size_t following = 0; // tracking samples at or before the time
    for (const double time : times) {
        while (mask + 1 < masks.size() && masks[mask + 1].time <= time)
            ++mask;
        while (following < track.size() && track[following].time <= time)
            ++following;
        // With following at 0 the track has not begun, so the time is not called unsure.
        const bool unsure = time < judgedUntil && following > 0 && !track[following - 1].confident;
        if (unsure) {
            cleared.push_back({time, std::nullopt, true});
            continue;
        }
        const VideoBlurMaskSample& inForce = masks[mask];
        cleared.push_back({time, inForce.png, inForce.needsReview || !inForce.png});
    }
    VideoBlurRegion result = region;
    result.maskSamples = CowVector<VideoBlurMaskSample>(std::move(cleared));
    return result;
}

} // namespace morvane

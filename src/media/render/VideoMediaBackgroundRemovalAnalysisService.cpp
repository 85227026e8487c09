#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"

#include "core/MorvaneError.h"
#include "foreground/render/VideoForegroundAnalysisService.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane {

namespace {

[[noreturn]] void invalidRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

[[noreturn]] void frameUnavailable() {
    throw MorvaneError(MorvaneError::Case::frameUnavailable);
}

// The object tracker of the whole system, through its two runs.
class BlurTracker : public VideoMediaBackgroundRemovalAnalysisService::Tracker {
public:
    VideoBlurRegion
    track(const VideoMediaBackgroundRemovalAnalysisService::TrackingRequest& request,
          const VideoMediaBackgroundRemovalAnalysisService::Progress& onProgress,
          const CancellationTokenPtr& token) const override {
        return service.track(request, onProgress, token);
    }
    VideoBlurRegion
    trackBackward(const VideoMediaBackgroundRemovalAnalysisService::TrackingRequest& request,
                  const VideoMediaBackgroundRemovalAnalysisService::Progress& onProgress,
                  const CancellationTokenPtr& token) const override {
        return service.trackBackward(request, {}, onProgress, token);
    }

private:
    VideoBlurTrackingService service;
};

// Hands the stages' reports on to the caller, scaled into the whole run, from whichever worker
// makes them. A report never goes below the one before: a stage that starts again from 0, or a
// late report of an earlier stage, leaves the bar where it was. The lock also keeps two
// reports from reaching the receiver out of order.
class MonotoneProgress {
public:
    explicit MonotoneProgress(VideoMediaBackgroundRemovalAnalysisService::Progress receiver)
        : receiver(std::move(receiver)) {}

    // A stage's fraction p reported as from + p × (to − from).
    VideoMediaBackgroundRemovalAnalysisService::Progress stage(double from, double to) const {
        return [this, from, to](double fraction) {
            if (std::isfinite(fraction))
                report(from + std::clamp(fraction, 0.0, 1.0) * (to - from));
        };
    }

private:
    void report(double fraction) const {
        if (!receiver)
            return;
        const std::lock_guard lock(mutex);
        last = std::max(last, std::clamp(fraction, 0.0, 1.0));
        receiver(last);
    }

    VideoMediaBackgroundRemovalAnalysisService::Progress receiver;
    mutable std::mutex mutex;
    // Guarded by `mutex`.
    mutable double last = 0;
};

// The samples of a tracked region kept by `keep`, an absent list counting as empty.
template <class Keep>
std::vector<ReframeSample> samplesOf(const VideoBlurRegion& region, Keep keep) {
    std::vector<ReframeSample> kept;
    if (!region.samples)
        return kept;
    for (const ReframeSample& sample : *region.samples)
        if (keep(sample.time))
            kept.push_back(sample);
    return kept;
}

// The first stream time of `index` that is not earlier than `seconds`; a time within a thousandth
// of a tick of a whole tick is that tick, as PacketIndex::streamTime takes it.
std::int64_t firstTickAtOrAfter(const av::PacketIndex& index, double seconds) {
    const AVRational base = index.timeBase();
    const double units = seconds * double(base.den) / double(base.num);
    const double nearest = std::round(units);
    const double tick = std::abs(units - nearest) < 1e-3 ? nearest : std::ceil(units);
    return std::int64_t(tick) + index.origin();
}

} // namespace

VideoMediaBackgroundRemovalAnalysisService::VideoMediaBackgroundRemovalAnalysisService()
    : VideoMediaBackgroundRemovalAnalysisService(
          std::make_shared<BlurTracker>(),
          [service = VideoBlurMaskAnalysisService()](
              const VideoBlurMaskAnalysisService::Request& request, const Progress& onProgress,
              const CancellationTokenPtr& token) {
              return service.analyze(request, onProgress, token);
          },
          &VideoForegroundAnalysisService::clearingUnsupportedContours) {}

VideoMediaBackgroundRemovalAnalysisService::VideoMediaBackgroundRemovalAnalysisService(
    std::shared_ptr<const Tracker> tracker, MaskAnalysis masks, ContourRule contours)
    : tracker(std::move(tracker)), masks(std::move(masks)), contours(std::move(contours)) {}

QCoro::Task<VideoForegroundMask> VideoMediaBackgroundRemovalAnalysisService::analyze(
    QString path, VideoForegroundMask foreground, double from, TrackingCanvasState canvas,
    Progress onProgress, CancellationTokenPtr token) const {
    // Taken before the first suspension: the run does not need the service to outlive it.
    const std::shared_ptr<const Tracker> follow = tracker;
    const MaskAnalysis mask = masks;
    const ContourRule keepSupported = contours;

    const double start = foreground.region.start;
    const double end = foreground.region.end;
    // NaN fails every comparison below.
    if (!foreground.isValid() || !canvas.isValid() || !std::isfinite(from) ||
        !(start <= from && from < end) || !(end - start <= longestRange) || canvas.plan ||
        !canvas.autoZooms.empty() ||
        (canvas.foregroundBaseLayouts && !canvas.foregroundBaseLayouts->empty()))
        invalidRange();
    checkCancellation(token);

    VideoBlurRegion prepared = foreground.region;
    prepared.clearMaskAnalysis();
    prepared.trackingProjection = TrackingProjection::make(canvas, canvas);

    const auto progress = std::make_shared<MonotoneProgress>(std::move(onProgress));
    const double backwardShare = (from - start) * trackingShare / (end - start);

    TrackingRequest tracking;
    tracking.url = path;
    tracking.region = prepared;
    tracking.from = from;
    tracking.sourceWidth = canvas.sourceWidth;
    tracking.sourceHeight = canvas.sourceHeight;
    tracking.analysisFrameRate = analysisFrameRate;
    tracking.maximumDimension = largestTrackingSide;
    tracking.cameraFraming = false;
    tracking.preservesSourceTiming = false;
    tracking.sourceDelta = 0;

    // Both runs start from the seed and from the prepared region, so they run side by side, each
    // on a worker of its own; the bar shows the sum of their shares. A run that fails stops the
    // other through a token of their own, which the caller's token cancels too.
    const CancellationTokenPtr runs = CancellationToken::create();
    CancellationToken::Subscription followingCaller;
    if (token)
        followingCaller = token->onCancel([runs] { runs->cancel(); });
    struct TwoRuns {
        std::mutex mutex;
        double backward = 0;
        double onward = 0;
    };
    const auto shares = std::make_shared<TwoRuns>();
    const auto runProgress = [progress, shares, backwardShare](bool back) {
        return [progress, shares, backwardShare, back](double fraction) {
            if (!std::isfinite(fraction))
                return;
            const std::lock_guard lock(shares->mutex);
            (back ? shares->backward : shares->onward) = std::clamp(fraction, 0.0, 1.0);
            progress->stage(0, 1)(shares->backward * backwardShare +
                                  shares->onward * (trackingShare - backwardShare));
        };
    };
    std::optional<QCoro::Task<VideoBlurRegion>> tracingBack;
    if (from > start + seedOffset)
        tracingBack = runOnWorker([follow, tracking, report = runProgress(true), runs] {
            return follow->trackBackward(tracking, report, runs);
        });
    // Forward on the file's own frames.
    TrackingRequest onwardRequest = tracking;
    onwardRequest.preservesSourceTiming = true;
    QCoro::Task<VideoBlurRegion> tracingOn =
        runOnWorker([follow, onwardRequest, report = runProgress(false), runs] {
            return follow->track(onwardRequest, report, runs);
        });
    std::vector<ReframeSample> merged;
    if (tracingBack) {
        std::optional<VideoBlurRegion> backward;
        std::exception_ptr failed;
        try {
            backward = co_await std::move(*tracingBack);
            checkCancellation(runs);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            // The forward run is stopped and waited for before the error goes on.
            runs->cancel();
            try {
                co_await std::move(tracingOn);
            } catch (...) {
            }
            std::rethrow_exception(failed);
        }
        merged = samplesOf(*backward, [from](double time) { return time < from; });
    }
    VideoBlurRegion region = co_await std::move(tracingOn);
    checkCancellation(token);
    checkCancellation(runs);
    const std::vector<ReframeSample> onward =
        samplesOf(region, [from](double time) { return time >= from; });
    merged.insert(merged.end(), onward.begin(), onward.end());
    region.samples = CowVector<ReframeSample>(std::move(merged));

    QCoro::Task<std::vector<double>> reading = runOnWorker(
        [path, start, end, token] { return sourceFrameTimes(path, start, end, token); });
    std::vector<double> frameTimes = co_await std::move(reading);
    checkCancellation(token);
    region.sourceFrameTimes = CowVector<double>(std::move(frameTimes));

    const CowVector<ReframeSample>& samples = *region.samples;
    if (!region.isValid() || samples.empty() ||
        !(samples.front().time <= start + coverageTolerance) ||
        !(samples.back().time >= end - coverageTolerance))
        frameUnavailable();

    VideoBlurMaskAnalysisService::Request masking;
    masking.url = path;
    masking.region = std::move(region);
    masking.sourceWidth = canvas.sourceWidth;
    masking.sourceHeight = canvas.sourceHeight;
    masking.sourceClock = true;
    masking.sourceDelta = 0;
    QCoro::Task<VideoBlurRegion> maskRun =
        runOnWorker([mask, masking = std::move(masking), progress, token] {
            return mask(masking, progress->stage(trackingShare, 1), token);
        });
    const VideoBlurRegion masked = co_await std::move(maskRun);
    checkCancellation(token);

    QCoro::Task<VideoBlurRegion> keeping =
        runOnWorker([keepSupported, masked] { return keepSupported(masked); });
    VideoForegroundMask result = std::move(foreground);
    result.region = co_await std::move(keeping);
    checkCancellation(token);

    if (!result.isValid())
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
    if (result.needsAnalysis())
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::incompleteCoverage);
    co_return result;
}

std::vector<double> VideoMediaBackgroundRemovalAnalysisService::sourceFrameTimes(
    const QString& path, double start, double end, const CancellationTokenPtr& token) {
    checkCancellation(token);
    // NaN fails every comparison.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start >= 0) || !(start < end))
        invalidRange();
    const av::MediaAsset asset = av::MediaAsset::open(path);
    const av::MediaTrack* video = asset.firstVideoTrack();
    if (!video)
        invalidRange();
    const std::shared_ptr<const av::PacketIndex> index = asset.packetIndex(video->id, token);
    checkCancellation(token);
    if (index->empty())
        frameUnavailable();

    const std::vector<av::PacketIndex::Entry>& entries = index->entries();
    // The frame shown at `start`, else (past the end of the last frame) none at all.
    const std::optional<std::size_t> shown = index->frameAt(index->streamTime(start));
    const std::size_t first = shown ? *shown : entries.size();
    const std::int64_t endTick = firstTickAtOrAfter(*index, end);
    // Checked every so many entries: a ten-minute file walks in well under a millisecond.
    constexpr std::size_t cancellationStride = 4096;

    std::vector<double> times;
    for (std::size_t i = first; i < entries.size() && entries[i].pts < endTick; ++i) {
        if ((i - first) % cancellationStride == 0)
            checkCancellation(token);
        const double time = index->seconds(entries[i].pts);
        if (!std::isfinite(time) || time < 0)
            continue;
        // The index is in presentation order, so a repeated time follows its twin.
        if (!times.empty() && time <= times.back())
            continue;
        times.push_back(time);
        if (times.size() > mostFrameTimes)
            invalidRange();
    }
    checkCancellation(token);
    if (times.empty())
        frameUnavailable();
    return times;
}

} // namespace morvane

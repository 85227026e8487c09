/*
 * Follows a region's box through a video and returns a copy of the region with the new track. One
 * run goes forward from a chosen time to the region's end, one goes backward from it to the
 * region's start, and one covers a whole region while also making object masks. Each run checks
 * its request before reading the video, feeds frames one by one to a BlurTrackingStepper, turns
 * its steps into samples and validates the result before returning it. The first two decode on a
 * read-ahead thread; the mask run gets its frames through a callback. Errors and cancellation
 * leave by exception, so no partial result is returned.
 */
#include "tracking/render/VideoBlurTrackingService.h"

#include "core/MorvaneError.h"
#include "platform/ReadAheadThread.h"
#include "platform/av/ImageGenerator.h"
#include "platform/vision/OpenCvBoxFollower.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/SmartSceneStarts.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/render/BlurTrackingStepper.h"
#include "tracking/render/SourceAnalysisVideoFrame.h"
#include "tracking/render/TrackingCanvasSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {
namespace {

// The upper limits for a request's maximumDimension, one for each direction; checkRequest refuses
// larger values instead of lowering them.
constexpr int largestForwardDimension = 4096;
constexpr int largestBackwardDimension = 960;
// The smallest source accepted, itself 9:16 (18 × 32).
constexpr std::int64_t leastSourceWidth = 18;
constexpr std::int64_t leastSourceHeight = 32;
// Lets `from + sourceDelta` fall a rounding error below the start of the file; the forward run
// then raises such a time to 0 before reading.
constexpr double deltaTolerance = 1e-6;
// The seed frame is found at most this size.
const QSize seedFrameSize(960, 960);
// A range may end this long after the file.
constexpr double endTolerance = 0.001;
// Scene cuts this close after the start are the start's own.
constexpr double cutTolerance = 0.001;
// How many canvases are made ahead of the tracker.
constexpr std::size_t canvasesAhead = 2;
// How many frames the backward reading keeps ahead of the tracker: a chunk of a second.
constexpr std::size_t framesAhead = 60;
// Frames closer than this to the one before are the same frame.
constexpr double shortestStep = 1e-4;
// Backward frame times this close count as equal, both when repeats are dropped and when a sample
// is matched to `from`.
constexpr double timeTolerance = 1e-9;
// A span of exactly the most frames may come a rounding error over it.
constexpr double frameCountTolerance = 1e-6;
// With source timing, reading starts this long before the seed frame.
constexpr double leadIn = 1.0;
// The backward reading ends a tick of 1/600,000 s after the seed frame.
constexpr double seedTick = 1.0 / 600000;

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

// Progress reported only when it grew by more than a hundredth.
class ProgressSteps {
public:
    // Keeps a reference to the callback, so the callback must outlive this object; both runs pass
    // their own parameter.
    explicit ProgressSteps(const ObjectTracker::Progress& progress) : progress(progress) {}

    // Compares with the last value that was passed on, not the last one seen, so small steps add
    // up: after 0.25, 0.255 is held back and 0.27 goes through.
    void report(double fraction) {
        if (fraction > last + 0.01) {
            last = fraction;
            if (progress)
                progress(fraction);
        }
    }
    // Skips the threshold, so 1.0 is reported even when the last value passed on was 0.995.
    void finish() const {
        if (progress)
            progress(1.0);
    }

private:
    const ObjectTracker::Progress& progress;
    // Starts below 0 so that a first report of exactly 0 is passed on.
    double last = -1;
};

// The tests both runs make of a request; `span` is the stretch to be tracked.
void checkRequest(const ObjectTracker::Request& request, double span, int largestDimension,
                  double planStart) {
    // The forward run passes `from` to the region's end as the span and the backward run the
    // region's start to `from`, so the frame limit and the plan's cover are tested for the part
    // being tracked.
    const VideoBlurRegion& region = request.region;
    const double from = request.from;
    const double delta = request.sourceDelta;
    // An empty list of base layouts counts as none. This matters only together with a source delta
    // other than 0, which is refused when anything beyond the plain source would be drawn.
    const bool drawsMore =
        !request.autoZooms.empty() || (request.baseLayouts && !request.baseLayouts->empty());
    // Several comparisons are written as a negated "in range" test so that NaN, which fails every
    // comparison, is refused too. `from` must lie strictly before the region's end, which also
    // keeps the forward progress from dividing by 0. A delta of −2 with `from` at 1.5 would read
    // at −0.5 and is refused.
    if (!region.isValid() || !VideoAutoZoom::valid(request.autoZooms.vector()) ||
        !std::isfinite(from) || !(region.start <= from && from < region.end) ||
        request.analysisFrameRate < 1 || request.analysisFrameRate > 30 ||
        request.maximumDimension < 2 || request.maximumDimension > largestDimension ||
        !(span * request.analysisFrameRate <=
          VideoBlurTrackingService::maximumAnalysedFrames + frameCountTolerance) ||
        request.sourceWidth < leastSourceWidth ||
        request.sourceWidth > VerticalReframe::maximumSourceSide ||
        request.sourceHeight < leastSourceHeight ||
        request.sourceHeight > VerticalReframe::maximumSourceSide || !std::isfinite(delta) ||
        from + delta < -deltaTolerance ||
        (delta != 0 && (!request.preservesSourceTiming || request.plan || drawsMore)) ||
        (request.plan &&
         (!request.plan->isValid() || !request.plan->covers(planStart, region.end))))
        refuseRange();
}

// The canvas both directions track on. The source delta is left out because it shifts only times,
// not what is drawn.
TrackingCanvasState canvasOf(const ObjectTracker::Request& request) {
    TrackingCanvasState canvas;
    canvas.sourceWidth = request.sourceWidth;
    canvas.sourceHeight = request.sourceHeight;
    canvas.plan = request.plan;
    canvas.autoZooms = request.autoZooms;
    canvas.foregroundBaseLayouts = request.baseLayouts;
    return canvas;
}

// The box the region has at `from`, which the tracker starts on. It is read before the video is
// opened, so an invalid box fails early.
QRectF seedBoxOf(const ObjectTracker::Request& request) {
    const SubjectBox box = request.region.boxAt(request.from, false);
    if (!box.isValid())
        refuseRange();
    return QRectF(box.x, box.y, box.width, box.height);
}

// Leaves the incoming centre unset; only trackBackward fills it in, once its samples are in time
// order.
ReframeSample sampleAt(double time, const QPointF& center, bool confident) {
    return ReframeSample{time, center.x(), center.y(), confident, std::nullopt};
}

// Where the step stands: the camera's point or the box's centre.
QPointF stepCenter(const BlurTrackingStepper& stepper, bool cameraFraming) {
    return cameraFraming ? stepper.cameraPoint() : stepper.previous().center();
}

// Builds the result on a copy, so the caller's region stays as it was. Old masks are cleared
// because they were computed for the previous track. `end` is given by the backward run only,
// whose result stops at the seed time, and the validity test comes last so that it sees the new
// end and samples together.
VideoBlurRegion finished(const VideoBlurRegion& region, std::vector<ReframeSample> samples,
                         std::optional<double> end = std::nullopt) {
    VideoBlurRegion result = region;
    result.clearMaskAnalysis();
    if (end)
        result.end = *end;
    result.samples = CowVector<ReframeSample>(std::move(samples));
    if (!result.isValid())
        refuseRange();
    return result;
}

} // namespace

// The factories are called once per run, so these defaults give each run a follower and a detector
// of its own.
VideoBlurTrackingService::VideoBlurTrackingService()
    : VideoBlurTrackingService([] { return std::make_unique<vision::OpenCvBoxFollower>(); },
                               [] { return std::make_shared<vision::OpenCvPersonDetector>(); }) {}

VideoBlurTrackingService::VideoBlurTrackingService(FollowerFactory follower,
                                                   FaceDetectorFactory faceDetector,
                                                   VideoBlurMaskAnalysisService masks)
    : makeFollower(std::move(follower)), makeFaceDetector(std::move(faceDetector)),
      masks(std::move(masks)) {}

VideoBlurRegion VideoBlurTrackingService::track(const Request& request, const Progress& onProgress,
                                                const CancellationTokenPtr& token) const {
    const VideoBlurRegion& region = request.region;
    const double from = request.from;
    const double delta = request.sourceDelta;
    // Comes before the seed box and the file, so that a bad request costs no decoding.
    checkRequest(request, region.end - from, largestForwardDimension, from);
    const QRectF seed = seedBoxOf(request);
    checkCancellation(token);

    TrackingCanvasSource source(request.url, canvasOf(request), request.maximumDimension,
                                request.analysisFrameRate);
    const double duration = source.duration();
    // Tested on the file's clock, hence the delta: a region ending at 9 with a delta of 1.5 needs
    // a file of at least 10.499 s.
    if (!std::isfinite(duration) || region.end + delta > duration + endTolerance)
        refuseRange();
    // The time of the frame really found at `from`, which can differ from `from` itself. Only this
    // time is used from the seed image.
    double seedTime = 0;
    if (request.preservesSourceTiming) {
        seedTime =
            SourceAnalysisVideoFrame::image(request.url, seedFrameSize, std::max(from + delta, 0.0),
                                            std::min(duration, region.end + delta), token)
                .actualTime;
    } else {
        av::ImageGenerator generator(request.url);
        generator.setAppliesPreferredTransform(true);
        generator.setMaximumSize(seedFrameSize);
        seedTime = AnalysisVideoFrame::image(generator, from, std::min(duration, region.end), token)
                       .actualTime;
    }

    // Scene starts inside the tracked stretch only. With `from` at 5 and the end at 10, starts at
    // 5.0005, 7 and 12 leave just 7.
    std::vector<double> cuts;
    for (const double start : smartSceneStarts(request.plan))
        if (from + cutTolerance < start && start < region.end)
            cuts.push_back(start);
    // The seed box is placed at `from` on the region's own axis, the same axis the cuts and the
    // candidates' times use.
    BlurTrackingStepper stepper({seed, from, std::move(cuts), request.cameraFraming,
                                 region.trackingCenter(from, true), makeFollower(),
                                 makeFaceDetector()});

    // The frames to analyse: (time on the region's axis, frame of the file, its time there).
    struct Candidate {
        // On the region's axis; this is the time the tracker steps at and the samples carry.
        double time = 0;
        std::size_t frame = 0;
        // On the file's axis, used to draw the canvas; it differs from `time` by the source delta
        // or by the clamp to `from`.
        double sourceTime = 0;
    };
    const av::PacketIndex& index = source.index();
    // A region may end slightly after the file, so reading stops at whichever comes first.
    const double readEnd = std::min(region.end + delta, duration);
    std::vector<Candidate> candidates;
    if (request.preservesSourceTiming) {
        const double readStart = std::max(0.0, seedTime - leadIn);
        // With source timing the candidates come from the file's own frame times instead of an
        // even grid.
        const ReverseTrackingFrameReader::TimeTable table =
            ReverseTrackingFrameReader::originalTimes(index, std::max(from + delta, 0.0),
                                                      region.end + delta, request.analysisFrameRate,
                                                      token);
        if (!(readStart < readEnd))
            refuseRange();
        for (const auto& [key, sourceTime] : table) {
            const auto frame = index.frameAt(index.streamTime(sourceTime));
            // A source time that maps to just before `from` is moved up to `from`. Should two land
            // there, the read-ahead thread drops the second as a repeat.
            if (frame && readStart <= sourceTime && sourceTime < readEnd)
                candidates.push_back({std::max(from, sourceTime - delta), *frame, sourceTime});
        }
    } else {
        const double readStart = std::max(from, seedTime);
        if (!(readStart < readEnd))
            refuseRange();
        // Each time is computed from the step number rather than by adding up intervals, so
        // rounding errors do not grow. From 2.0 to 2.35 at 10 frames a second this gives 2.0, 2.1,
        // 2.2 and 2.3.
        for (std::int64_t step = 0;; ++step) {
            const double time = readStart + double(step) / request.analysisFrameRate;
            if (!(time < readEnd))
                break;
            // Grid times for which the index has no frame are left out and do not end the run.
            if (const auto frame = index.frameAt(index.streamTime(time)))
                candidates.push_back({time, *frame, time});
        }
    }

    // The canvases are made on a thread of their own, a few frames ahead of the tracker, so
    // that decoding overlaps tracking.
    struct Step {
        double time = 0;
        std::size_t frame = 0;
        QImage canvas;
    };
    // The producer captures the source, the candidates and the region by reference. They are
    // declared before this object and so are destroyed after it; keep that order.
    ReadAheadThread<Step> steps(
        canvasesAhead,
        [&](const ReadAheadThread<Step>::Put& put, const CancellationTokenPtr& stop) {
            // The time of the last canvas handed over. Frames that could not be read do not move
            // it, so they cannot suppress the next good one.
            std::optional<double> previous;
            std::optional<av::VideoFrameReader::Picture> picture;
            std::optional<std::size_t> pictured;
            for (const Candidate& candidate : candidates) {
                checkCancellation(stop);
                const double time = candidate.time;
                if (!(from - cutTolerance <= time && time < region.end) ||
                    (previous && !(time > *previous + shortestStep)))
                    continue;
                // A frame shown over several grid times is decoded once.
                if (pictured != candidate.frame) {
                    picture = source.picture(candidate.frame, stop);
                    // Set even when no picture came back, so an unreadable frame is not tried
                    // again for its other grid times.
                    pictured = candidate.frame;
                }
                if (!picture)
                    continue;
                put(Step{time, candidate.frame, source.canvas(*picture, candidate.sourceTime)});
                previous = time;
            }
        },
        token);
    // Keeps the part of the existing track before `from`. A sample exactly at `from` is dropped,
    // since the new track starts there.
    std::vector<ReframeSample> samples;
    if (region.samples)
        for (const ReframeSample& sample : region.samples->vector())
            if (sample.time < from)
                samples.push_back(sample);
    ProgressSteps progress(onProgress);
    // Still empty after the loop when no canvas arrived at all, which is reported as an error
    // instead of returning a track without steps.
    std::optional<double> previous;
    while (std::optional<Step> step = steps.next()) {
        checkCancellation(token);
        stepper.advance(step->time, [&step] { return step->canvas; });
        previous = step->time;
        // The kept samples and the new ones are passed separately, as they are joined only after
        // the last frame.
        if (request.onFrame)
            request.onFrame({step->canvas, step->frame, samples, stepper.samples()});
        progress.report((step->time - from) / (region.end - from));
    }
    // Catches a cancellation that arrives after the last frame, so that a cancelled run does not
    // return a result.
    checkCancellation(token);
    if (!previous)
        throw MorvaneError(MorvaneError::Case::frameUnavailable);

    samples.insert(samples.end(), stepper.samples().begin(), stepper.samples().end());
    // Closes the track at the region's end by holding the last position, with the confidence of
    // the last step.
    samples.push_back(
        sampleAt(region.end, stepCenter(stepper, request.cameraFraming), !stepper.isLost()));
    VideoBlurRegion result = finished(region, std::move(samples));
    progress.finish();
    return result;
}

VideoBlurRegion VideoBlurTrackingService::trackBackward(const Request& request,
                                                        const ReaderStatistics& onStatistics,
                                                        const Progress& onProgress,
                                                        const CancellationTokenPtr& token) const {
    checkCancellation(token);
    const VideoBlurRegion& region = request.region;
    const double from = request.from;
    // The backward run has the smaller size limit, and its plan must cover the region from its
    // start.
    checkRequest(request, from - region.start, largestBackwardDimension, region.start);
    if (request.sourceDelta != 0)
        refuseRange();
    ProgressSteps progress(onProgress);
    // Nothing lies before the seed, so the region is returned unchanged, with its end and any
    // masks, before the file is opened.
    if (from == region.start) {
        progress.finish();
        return region;
    }
    const QRectF seed = seedBoxOf(request);
    checkCancellation(token);

    TrackingCanvasSource source(request.url, canvasOf(request), request.maximumDimension,
                                request.analysisFrameRate);
    const double duration = source.duration();
    if (!std::isfinite(duration) || region.end > duration + endTolerance)
        refuseRange();
    const double seedTime = SourceAnalysisVideoFrame::image(request.url, seedFrameSize, from,
                                                            std::min(duration, region.end), token)
                                .actualTime;

    // The step runs on a mirrored axis: a frame at time x is stepped at seedTime − x.
    std::vector<double> cuts;
    // The frame at a scene's start still belongs to the later scene, so the cut goes just past its
    // mirrored time. With the seed at 8 and a scene start at 5, the cut is a hair over 3: the
    // frame at 5 is stepped at 3, before the cut, and the one at 4.9 at 3.1, after it.
    for (const double start : smartSceneStarts(request.plan))
        if (region.start < start && start <= seedTime)
            cuts.push_back(
                std::nextafter(seedTime - start, std::numeric_limits<double>::infinity()));
    // Starts at 0 because the mirrored axis has the seed frame at 0 and grows towards the region's
    // start.
    BlurTrackingStepper stepper({seed, 0, std::move(cuts), request.cameraFraming, std::nullopt,
                                 makeFollower(), makeFaceDetector()});

    std::vector<ReframeSample> samples;
    // Infinity lets the first frame pass the test for falling times.
    double lastTime = std::numeric_limits<double>::infinity();
    bool seedConfident = false;
    const double readEnd = std::min(seedTime + seedTick, duration);
    if (region.start < readEnd) {
        // The next chunk is decoded on a thread of its own while the tracker steps through the
        // one before.
        ReadAheadThread<ReverseTrackingFrameReader::Frame> frames(
            framesAhead,
            [&](const ReadAheadThread<ReverseTrackingFrameReader::Frame>::Put& put,
                const CancellationTokenPtr& stop) {
                ReverseTrackingFrameReader::read(source, region.start, readEnd,
                                                 request.analysisFrameRate, seedTime, put,
                                                 onStatistics, stop);
            },
            token);
        while (std::optional<ReverseTrackingFrameReader::Frame> frame = frames.next()) {
            const double time = frame->time;
            // Frames must go strictly back in time; repeats and frames out of order are skipped.
            if (!(time < lastTime - timeTolerance))
                continue;
            lastTime = time;
            // A frame within the tick after the seed would come out negative, so it is stepped at
            // 0.
            const double mirrored = std::max(seedTime - time, 0.0);
            // The first frame is stepped unconditionally. A later one too close to the last step
            // is not tracked again, but may still get a sample from the current state below.
            if (!stepper.hasStepped() || mirrored > stepper.lastStepTime() + shortestStep) {
                checkCancellation(token);
                const bool first = !stepper.hasStepped();
                stepper.advance(mirrored, [&frame] { return frame->image; });
                // Whether the subject was held on the seed frame itself; this later becomes the
                // confidence of the sample at `from`.
                if (first)
                    seedConfident = !stepper.isLost();
            }
            // The seed frame can lie after `from`. Frames in between are tracked to carry the box
            // along, but only those up to `from` belong to the result.
            if (time <= from + timeTolerance) {
                samples.push_back(
                    sampleAt(time, stepCenter(stepper, request.cameraFraming), !stepper.isLost()));
                if (double(samples.size()) > maximumAnalysedFrames)
                    refuseRange();
            }
            // Clamped because frames after `from` would give a negative fraction.
            progress.report(std::clamp((from - time) / (from - region.start), 0.0, 1.0));
        }
    }
    checkCancellation(token);

    // Samples were collected from late to early; everything below relies on rising times.
    std::reverse(samples.begin(), samples.end());
    const QPointF seedCenter = seed.center();
    // The track has to begin at the region's start. Without a sample there, the earliest known
    // centre, or the seed's when there are none, is held back to it and marked unsure because no
    // frame confirmed it.
    if (samples.empty())
        samples.push_back(sampleAt(region.start, seedCenter, false));
    else if (samples.front().time > region.start + timeTolerance)
        samples.insert(samples.begin(),
                       sampleAt(region.start,
                                QPointF(samples.front().centerX, samples.front().centerY), false));
    // The track also has to end exactly at `from`. A sample at 3.9999999995 for a `from` of 4 is
    // moved onto it; otherwise the seed's centre is added there.
    if (std::abs(samples.back().time - from) <= timeTolerance) {
        samples.back().time = from;
        samples.back().confident = seedConfident;
    } else {
        samples.push_back(sampleAt(from, seedCenter, seedConfident));
    }
    // Where a sure sample is followed by an unsure one, the unsure one also records the centre
    // before it. If 2.0 is sure at (0.4, 0.5) and 2.1 is unsure at (0.6, 0.5), the sample at 2.1
    // gets (0.4, 0.5) as its incoming centre.
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (!samples[i].confident && samples[i - 1].confident)
            samples[i].incomingCenter =
                ReframeSample::Center{samples[i - 1].centerX, samples[i - 1].centerY};

    // The result covers only the region's start to `from`, since nothing after that was tracked
    // here.
    VideoBlurRegion result = finished(region, std::move(samples), from);
    progress.finish();
    return result;
}

VideoForegroundMask VideoBlurTrackingService::analyzeSubtitleForeground(
    const QString& url, const VideoForegroundMask& foreground, const TrackingCanvasState& canvas,
    const Progress& onProgress, const CancellationTokenPtr& token) const {
    if (!foreground.isValid() || !canvas.isValid())
        refuseRange();
    // All work is done on a copy, without its earlier masks; `foreground` itself is only read.
    VideoBlurRegion region = foreground.region;
    region.clearMaskAnalysis();
    region.trackingProjection =
        TrackingProjection::make(canvas, canvas, std::nullopt, std::nullopt, false, std::nullopt);
    const double length = region.end - region.start;
    if (length > VideoBlurMaskAnalysisService::longestRange)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::rangeTooLong);
    // Masks are spaced so that the longest range gets at most this many.
    const double maskSpacing = length / double(subtitleMaskCount);

    const SubjectBox& seed = region.box;
    BlurTrackingStepper stepper({QRectF(seed.x, seed.y, seed.width, seed.height), region.start,
                                 smartSceneStarts(canvas.plan), false, std::nullopt, makeFollower(),
                                 makeFaceDetector()});
    // One vision serves all frames of this run.
    BlurMaskVision vision = masks.vision();
    std::vector<double> frameTimes;
    std::vector<VideoBlurMaskSample> maskSamples;
    qsizetype bytes = 0;
    const auto cacheLimit = [] {
        return VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
    };
    VideoTrackingCanvas::physicalFrames(
        url, region.start, region.end, canvas,
        [&](double time, QImage image) {
            // When the first frame comes after the region's start, an empty sample flagged for
            // review fills the gap. Mask spacing then counts from the start, not from that frame.
            if (maskSamples.empty() && region.start < time)
                maskSamples.push_back({region.start, std::nullopt, true});
            checkCancellation(token);
            // Every frame is tracked, including those that get no mask, so that the box follows
            // the subject between masks.
            stepper.advance(time, [&image] { return image; });
            frameTimes.push_back(time);
            // With a spacing of 0.5 and the last mask at 2.0, a frame at 2.4 is only tracked and
            // one at 2.5 gets a mask.
            if (!maskSamples.empty() && time - maskSamples.back().time < maskSpacing) {
                if (onProgress)
                    onProgress((time - region.start) / length);
                return true;
            }
            if (maskSamples.size() >= std::size_t(subtitleMaskCount))
                throw cacheLimit();
            // Flagged for review from the outset; the flag is cleared only once a mask has been
            // found, so a lost subject or an empty mask keeps it.
            VideoBlurMaskSample sample{time, std::nullopt, true};
            if (!stepper.isLost()) {
                // For the moment the region holds just the latest step, so that the rectangle is
                // taken from the current position. The full track replaces it after the last
                // frame.
                region.samples =
                    CowVector<ReframeSample>(std::vector<ReframeSample>{stepper.samples().back()});
                const QRectF rect =
                    region.pixelRect(image.width(), image.height(), time, false, true);
                sample.png = VideoBlurMaskAnalysisService::mask(
                    image, rect, VideoBlurMode::object, region.objectSelection, vision, token);
                if (sample.png) {
                    // Limits both the single PNG and the running total, before the bytes are
                    // added.
                    if (sample.png->size() > VideoBlurMaskSample::maximumPngBytes ||
                        bytes + sample.png->size() >
                            VideoBlurMaskAnalysisService::mostAnalysisBytes)
                        throw cacheLimit();
                    bytes += sample.png->size();
                    sample.needsReview = false;
                }
            }
            maskSamples.push_back(std::move(sample));
            if (onProgress)
                onProgress((time - region.start) / length);
            return true;
        },
        token);
    checkCancellation(token);
    // Also true for an empty list, so the calls to back() below have an element to read.
    if (std::none_of(maskSamples.begin(), maskSamples.end(),
                     [](const VideoBlurMaskSample& sample) { return sample.png.has_value(); }))
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound);
    // The closing sample repeats the last PNG, so its bytes count a second time: 50,200,000 in all
    // plus a last mask of 200,000 exceeds the limit of 50,331,648.
    if (maskSamples.back().png &&
        bytes + maskSamples.back().png->size() > VideoBlurMaskAnalysisService::mostAnalysisBytes)
        throw cacheLimit();

    // The track and the frame times must be in place before masked() is called, because it records
    // them as what the masks were computed for.
    region.samples = CowVector<ReframeSample>(stepper.samples());
    region.sourceFrameTimes = CowVector<double>(std::move(frameTimes));
    // Repeats the last mask at the region's end, keeping its review flag, so that the samples
    // reach the whole range.
    VideoBlurMaskSample closing = maskSamples.back();
    closing.time = region.end;
    maskSamples.push_back(std::move(closing));

    VideoForegroundMask result = foreground;
    result.region = VideoBlurMaskAnalysisService::masked(std::move(region), std::move(maskSamples));
    // A result that is invalid or would still ask for analysis is refused rather than returned.
    if (!result.isValid() || result.needsAnalysis())
        throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
    if (onProgress)
        onProgress(1.0);
    return result;
}

} // namespace morvane

/*
 * Runs the two stages of making a zoom follow an object. prepare() reads a still and publishes a
 * set-up on which a box is confirmed; start() takes that set-up, runs the tracker on a worker and
 * stores the path in the zoom. Both go through startJob() and share job and token: job names the
 * current run, and a coroutine that resumes under another id leaves the published state alone.
 * Since the document may change during a wait, matches() compares it with the snapshot before a
 * set-up is published, before tracking starts and before a path is stored.
 */
#include "zoom/editing/TrackedZoomEditor.h"

#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/ReframeJob.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingProjection.h"
#include "tracking/render/BlurObjectTracker.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvane {

namespace {

// The tracker reads 30 frames a second, at most 960 pixels on the longer side.
constexpr int analysisFrameRate = 30;
constexpr int analysisDimension = 960;
// A confirmed box is at least this part of the frame on each side.
constexpr double smallestBoxSide = 0.01;
// Allows for rounding in x + width, so that a box flush with the right or bottom edge still
// passes.
constexpr double frameEdgeTolerance = 0.000001;
// An inserted file is known while its identity is a full SHA-256 in hex.
constexpr qsizetype identityLength = 64;

VideoAutoZoomEditing& zoomEditing(EditorViewModel& model) {
    return model.componentRegistry().get<VideoAutoZoomEditing>();
}

std::optional<VerticalReframe> selectionPlan(const EditorViewModel& model) {
    return model.selectionValue(FeatureTable::entry<VerticalReframe>());
}

std::optional<VideoAutoZoom> zoomWithID(EditorViewModel& model, const QUuid& id) {
    for (const VideoAutoZoom& zoom : zoomEditing(model).selectionAutoZooms())
        if (zoom.id == id)
            return zoom;
    return std::nullopt;
}

// An enabled overlay shown "inside a block" over part of the zoom hides the picture the camera
// would follow.
bool blockOverlaps(const EditorViewModel& model, double start, double end) {
    const CowVector<VideoMediaOverlay>& media =
        model.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    return std::any_of(media.begin(), media.end(), [&](const VideoMediaOverlay& overlay) {
        return overlay.mode == VideoMediaMode::block && overlay.intersects(start, end);
    });
}

// The region the tracker follows the confirmed box in: a plain rectangle over the run's span.
VideoBlurRegion trackingRegion(const TrackedZoomSetup& setup, const SubjectBox& box) {
    VideoBlurRegion region;
    // Begins at the set-up's time, not the zoom's, so a continuation tracks only the rest;
    // committedTracking() joins the earlier path back on.
    region.start = setup.start;
    region.end = setup.zoom.end;
    region.box = box;
    return region;
}

} // namespace

// The values prepare() has read, held by value so that the run does not depend on later edits. The
// model pointer is weak and can become null during a wait. prepare() fills the fields by position,
// so their order here and there must agree.
struct TrackedZoomEditor::Launch {
    QUuid job;
    QPointer<EditorViewModel> model;
    std::optional<VerticalReframe> plan;
    std::optional<BaseTimeline> timeline;
    std::optional<QUuid> segment;
    QString source;
    QString trackingURL;
    VideoAutoZoom zoom;
    TrackingCanvasState canvas;
    double start = 0;
    std::map<QString, QString> imported;
};

TrackedZoomEditor::TrackedZoomEditor(std::shared_ptr<ObjectTracker> tracker, QObject* parent)
    : ObservableObject(parent),
      tracker(tracker ? std::move(tracker) : std::make_shared<BlurObjectTracker>()) {}

TrackedZoomEditor::~TrackedZoomEditor() {
    // The suspended run wakes to a fired token and touches nothing of this editor.
    job = QUuid::createUuid();
    if (token)
        token->cancel();
}

// ---------------------------------------------------------------------------------------------
// Rules

SubjectBox TrackedZoomEditor::proposedBox(const VideoAutoZoom& zoom, double start) {
    // With an earlier path the proposal keeps the tracked box's size and centres it where that
    // path stands at the start. A width of 0.2 centred on 0.05 would begin at -0.05 and is moved
    // to 0.
    if (zoom.tracking) {
        const VideoBlurRegion& region = zoom.tracking->region;
        const ReframeSample::Center c = region.trackingCenter(start, false);
        const double w = region.box.width;
        const double h = region.box.height;
        // Written so that a value that is not a number ends inside the frame too.
        auto placed = [](double centre, double size) {
            double origin = centre - size * 0.5;
            if (!(origin >= 0))
                origin = 0;
            // A centre of 0.95 with a size of 0.2 gives 0.85, which is not below 0.8, so the box
            // begins at 0.8 and ends on the edge.
            if (!(origin < 1 - size))
                origin = 1 - size;
            return origin;
        };
        return SubjectBox::fromRect(QRectF(placed(c.x, w), placed(c.y, h), w, h));
    }
    // Without a path the proposal is a 0.3 by 0.5 box around the zoom's centre; the upper limits
    // 0.7 and 0.5 are 1 minus its size. A centre of (0.5, 0.5) gives x 0.35 and y 0.25, while a
    // centerX of 0.9 would give 0.75 and is held at 0.7.
    const double x = std::min(std::max(zoom.centerX - 0.15, 0.0), 0.7);
    const double y = std::min(std::max(zoom.centerY - 0.25, 0.0), 0.5);
    return SubjectBox::fromRect(QRectF(x, y, 0.3, 0.5));
}

bool TrackedZoomEditor::isTrackableBox(const SubjectBox& box) {
    // The minimum holds for each side by itself, so a box of 0.005 by 0.5 is refused however tall
    // it is.
    return box.isValid() && box.width >= smallestBoxSide && box.height >= smallestBoxSide &&
           box.x + box.width <= 1 + frameEdgeTolerance &&
           box.y + box.height <= 1 + frameEdgeTolerance;
}

VideoAutoZoomTracking TrackedZoomEditor::committedTracking(const TrackedZoomSetup& setup,
                                                           const VideoBlurRegion& tracked) {
    const VideoAutoZoom& zoom = setup.zoom;
    VideoAutoZoomTracking record;
    // An existing record is copied first, so its target and smoothing survive a new run; only a
    // first record takes the defaults below.
    if (zoom.tracking) {
        record = *zoom.tracking;
    } else {
        record.region = tracked;
        record.targetX = 0.5;
        record.targetY = 0.5;
        record.smoothMotion = true;
    }
    // For a zoom from 2 to 10 continued at 6, the old samples before 6 stay and the new ones
    // follow up to 10.
    if (zoom.tracking && zoom.start < setup.start) {
        // A continuation from the playhead: the old path up to the start, then the new one,
        // which arrives from where the old one stood.
        const VideoBlurRegion& old = zoom.tracking->region;
        std::vector<ReframeSample> added =
            tracked.samples ? tracked.samples->vector() : std::vector<ReframeSample>{};
        if (!added.empty())
            added.front().incomingCenter = old.trackingCenter(setup.start, true);
        std::vector<ReframeSample> joined;
        // The comparison is strict: from setup.start on the new run supplies the samples, and
        // keeping an old one at that very time could leave two for one moment.
        if (old.samples)
            for (const ReframeSample& sample : *old.samples)
                if (sample.time < setup.start)
                    joined.push_back(sample);
        joined.insert(joined.end(), added.begin(), added.end());
        // The old region is the base, so the joined path keeps its original start; the samples and
        // the end are then replaced.
        record.region = old;
        record.region.samples = CowVector<ReframeSample>(std::move(joined));
        record.region.end = zoom.end;
    } else {
        // A run from the zoom's own start replaces the old region whole, with no samples carried
        // over.
        record.region = tracked;
    }
    record.analysisPlan = setup.plan;
    // The path was measured against the plan just recorded, so an earlier invalidation no longer
    // applies.
    record.layoutInvalidated = std::nullopt;
    record.importedSourceIdentities = setup.importedSourceIdentities;
    return record;
}

// A path with a loss is stored all the same; the notice then names the first time to look at
// instead of reporting plain success.
QString TrackedZoomEditor::storedNotice(const VideoAutoZoomTracking& tracking) {
    const std::optional<double> lost = tracking.firstReviewTime();
    if (!lost)
        return trackedNotice;
    return QStringLiteral("Есть потеря объекта с ") + TimecodeFormatter::string(*lost, true) +
           QStringLiteral(". Камера удерживает последнее положение; задайте объект заново с "
                          "этого кадра.");
}

// True only while the values the set-up was made from still equal the model's. This is more than a
// comparison: it first forces the inserted files' identities to be computed again, so a file
// replaced under the same path counts as a change. The source is likewise checked by identity as
// well as by path.
bool TrackedZoomEditor::matches(const TrackedZoomSetup& setup, EditorViewModel& model) const {
    VideoAutoZoomEditing& zooms = zoomEditing(model);
    zooms.refreshTrackedZoomImportedSources(true);
    if (model.sourceURL.get() != setup.source ||
        model.timelineAnalysis().trackingVideoURL() != setup.trackingURL ||
        model.baseTimeline.get() != setup.timeline ||
        model.selectedSegmentID.get() != setup.segment || selectionPlan(model) != setup.plan ||
        zooms.trackedZoomImportedSources(setup.zoom.start, setup.zoom.end) !=
            setup.importedSourceIdentities)
        return false;
    const std::optional<VideoAutoZoom> zoom = zoomWithID(model, setup.zoom.id);
    // The whole zoom is compared, so an edit to one of its other settings ends the set-up just as
    // a new range does.
    if (!zoom || *zoom != setup.zoom || blockOverlaps(model, setup.zoom.start, setup.zoom.end))
        return false;
    return TrackingReprojection::hasSourceIdentity(setup.source, setup.canvas.sourceIdentity);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TrackedZoomEditor::cancel() {
    // The new id makes the old run's queued progress reports and its coroutine see that they are
    // outdated. prepare() relies on this too, as it takes its run's id from here.
    job = QUuid::createUuid();
    if (token) {
        token->cancel();
        token.reset();
    }
    setup = std::nullopt;
    isWorking = false;
    progress = 0.0;
    notice = std::nullopt;
}

void TrackedZoomEditor::startJob(EditorViewModel& model,
                                 std::function<QCoro::Task<void>(CancellationTokenPtr)> body) {
    if (token)
        token->cancel();
    token = model.jobRegistry().start(jobSlot, std::move(body)).token;
}

void TrackedZoomEditor::prepare(EditorViewModel& model, const QUuid& zoomID, bool fromCursor) {
    // The callback may come after the editor or the model is gone, hence the weak pointers. It
    // repeats the whole method, so every value is read anew.
    const QPointer<TrackedZoomEditor> self(this);
    const QPointer<EditorViewModel> owner(&model);
    // On an edited montage the frames come from its analysis copy: this runs again once the
    // copy is ready.
    if (ReframeJob::waitsForAnalysisCopy(model, [self, owner, zoomID, fromCursor] {
            if (self && owner)
                self->prepare(*owner, zoomID, fromCursor);
        }))
        return;
    if (model.isBusy())
        return;
    const std::optional<VideoAutoZoom> zoom = zoomWithID(model, zoomID);
    if (!zoom)
        return;
    const std::optional<QString> source = model.sourceURL.get();
    const std::optional<QString> trackingURL = model.timelineAnalysis().trackingVideoURL();
    if (!source || !trackingURL || !zoom->usesWholeCanvas())
        return;
    // The identity is refreshed before the canvas is built, because matches() later checks the
    // source file against the identity the canvas carries.
    model.refreshTrackingSourceIdentity();
    VideoAutoZoomEditing& zooms = zoomEditing(model);
    const CowOptional<VerticalReframe> plan = selectionPlan(model);
    const std::optional<TrackingCanvasState> canvas = zooms.preZoomTrackingCanvas(plan);
    if (!canvas)
        return;
    if (blockOverlaps(model, zoom->start, zoom->end)) {
        notice = blockNotice;
        return;
    }
    const std::map<QString, QString> imported =
        zooms.trackedZoomImportedSources(zoom->start, zoom->end);
    // Without a full identity for each inserted file, a later change to one could not be noticed,
    // so tracking is refused. With no inserted files the test passes.
    if (std::any_of(imported.begin(), imported.end(),
                    [](const auto& entry) { return entry.second.size() != identityLength; })) {
        notice = unavailableFileNotice;
        return;
    }
    double start = zoom->start;
    // Continuing from the playhead needs an old path that still fits the present plan, canvas and
    // inserted files, or the two halves would not belong together; otherwise the whole zoom is
    // tracked again. The clamp leaves a frame to track: for a zoom from 2 to 10 with frames of
    // 0.04, a playhead at 12 gives 9.96 and one at 1 gives 2.
    if (fromCursor && zoom->isTrackingCompatible(plan) && zoom->tracking &&
        zoom->tracking->matches(*canvas) && zoom->tracking->matchesImportedSources(imported))
        start = std::min(std::max(zoom->start, model.currentTime.get()),
                         zoom->end - model.frameDuration());
    // Written as a negation so that a start that is not a number stops here too, as does a zoom of
    // no length.
    if (!(start < zoom->end))
        return;

    // The checks above leave an earlier run and its set-up in place; from here on they are given
    // up. The call must come before the launch is filled, since it draws the id copied into it.
    cancel();
    isWorking = true;
    // Playback stops before the move, so that the playhead rests on the time the still is read
    // from.
    model.transport().pauseTransport(false);
    model.transport().scrub(start);
    Launch launch{job,
                  owner,
                  plan,
                  model.baseTimeline.get(),
                  model.selectedSegmentID.get(),
                  *source,
                  *trackingURL,
                  *zoom,
                  *canvas,
                  start,
                  imported};
    // runSetup() takes the launch by value, which puts it in the coroutine's own frame; this
    // lambda may be gone by the time the run resumes.
    startJob(model, [this, launch = std::move(launch)](CancellationTokenPtr runToken) mutable {
        return runSetup(std::move(launch), std::move(runToken));
    });
}

QCoro::Task<void> TrackedZoomEditor::runSetup(Launch launch, CancellationTokenPtr runToken) {
    try {
        // The user waits for the still: the editor's background jobs (the strip's thumbnails)
        // wait while it is read.
        std::shared_ptr<void> holding = launch.model->jobRegistry().holdBackground();
        QImage image;
        // Without a plan the source picture itself is the canvas. With one, the still has to be
        // drawn through the same canvas that runTracking() hands to the tracker, or the confirmed
        // box would refer to another picture.
        if (!launch.canvas.plan) {
            QCoro::Task<QImage> reading = av::VideoMediaSourceFrame::image(
                launch.trackingURL, launch.start, launch.zoom.end, runToken);
            image = co_await std::move(reading);
        } else {
            QCoro::Task<QImage> drawing =
                runOnWorker([url = launch.trackingURL, start = launch.start, end = launch.zoom.end,
                             canvas = launch.canvas, runToken] {
                    return VideoTrackingCanvas::frame(url, start, end, canvas, runToken);
                });
            image = co_await std::move(drawing);
        }
        holding.reset();
        // Comes before the first use of a member after the wait: the destructor fires this token,
        // and the throw then leaves without reading job.
        runToken->checkCancellation();
        if (job == launch.job && launch.model) {
            TrackedZoomSetup made;
            made.image = std::move(image);
            made.source = launch.source;
            made.trackingURL = launch.trackingURL;
            made.timeline = launch.timeline;
            made.segment = launch.segment;
            made.zoom = launch.zoom;
            made.canvas = launch.canvas;
            made.plan = launch.plan;
            made.start = launch.start;
            made.initialBox = proposedBox(launch.zoom, launch.start);
            made.importedSourceIdentities = launch.imported;
            // A set-up the document has moved away from is dropped without a notice; the working
            // state is still cleared below.
            if (matches(made, *launch.model))
                setup = std::move(made);
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // The token is tested first, so that job is not read once the editor may have been
        // destroyed.
        if (!runToken->isCancelled() && job == launch.job)
            notice = describeError(error);
    }
    // A cancelled run touches nothing: its editor may be gone.
    if (runToken->isCancelled() || job != launch.job)
        co_return;
    isWorking = false;
    token.reset();
}

void TrackedZoomEditor::start(EditorViewModel& model, const SubjectBox& box) {
    if (!setup.get())
        return;
    // The document may have changed while the box was being chosen, so the set-up is compared
    // again. A refusal leaves it published, and another box can still be confirmed.
    if (!matches(*setup.get(), model) || !isTrackableBox(box))
        return;
    // Copied out before the published value is cleared a few lines below.
    TrackedZoomSetup taken = *setup.get();
    // Must come before the lambda captures job as runJob, or the new run would carry an outdated
    // id and discard its own result.
    job = QUuid::createUuid();
    setup = std::nullopt;
    isWorking = true;
    progress = 0.0;
    notice = std::nullopt;
    startJob(model, [this, taken = std::move(taken), box, runJob = job,
                     owner = QPointer<EditorViewModel>(&model)](CancellationTokenPtr runToken) {
        return runTracking(taken, box, runJob, owner, std::move(runToken));
    });
}

std::function<void(double)> TrackedZoomEditor::progressReport(const QUuid& runJob) {
    // Called on the tracker's thread; applied on the GUI thread only while the run is current.
    const QPointer<TrackedZoomEditor> self(this);
    return [self, runJob](double fraction) {
        // Clamping would let a value that is not a number through, so such values are dropped
        // first; 1.2 is reported as 1.
        if (!std::isfinite(fraction))
            return;
        const double value = std::clamp(fraction, 0.0, 1.0);
        // The id is compared after the change of thread, not before, because the run can be
        // replaced while the call is queued.
        postToGuiThread(self, [self, runJob, value] {
            if (self->job == runJob)
                self->progress = value;
        });
    };
}

// Tracks on a worker, waits until the model can take a result and then stores it. taken and box
// are the coroutine's own copies, so clearing the published set-up in start() does not affect
// them.
QCoro::Task<void> TrackedZoomEditor::runTracking(TrackedZoomSetup taken, SubjectBox box,
                                                 QUuid runJob, QPointer<EditorViewModel> model,
                                                 CancellationTokenPtr runToken) {
    if (!model)
        co_return;
    try {
        ObjectTracker::Request request;
        request.url = taken.trackingURL;
        request.region = trackingRegion(taken, box);
        // Equals the region's start, as trackingRegion() uses the same time.
        request.from = taken.start;
        request.plan = taken.canvas.plan;
        request.sourceWidth = taken.canvas.sourceWidth;
        request.sourceHeight = taken.canvas.sourceHeight;
        request.analysisFrameRate = analysisFrameRate;
        request.maximumDimension = analysisDimension;
        request.cameraFraming = true;
        request.preservesSourceTiming = true;
        request.sourceDelta = 0;
        QCoro::Task<VideoBlurRegion> following =
            runOnWorker([follower = tracker, request, report = progressReport(runJob), runToken] {
                return follower->track(request, report, runToken);
            });
        // The user waits for the path, and the tracker wants both cores to itself: the editor's
        // background jobs (the strip's thumbnails) wait while it runs, not while a gesture is
        // awaited.
        std::shared_ptr<void> holding = model->jobRegistry().holdBackground();
        VideoBlurRegion tracked = co_await std::move(following);
        // Released before the polling below, which may last as long as the user's gesture.
        holding.reset();
        runToken->checkCancellation();
        // The path was measured in exactly the set-up's canvas.
        tracked.trackingProjection = TrackingProjection::make(taken.canvas, taken.canvas);

        // Waits without a time limit, keeping the finished path in hand. It ends when the model is
        // ready or gone, or when another run has taken over; a cancellation leaves it by throwing.
        while (job == runJob && model && !model->canCommitTrackedZoomAnalysis()) {
            // Assigned only when it differs, so the same text is not set again at each turn.
            if (notice.get() != waitingNotice)
                notice = waitingNotice;
            co_await QCoro::sleepFor(std::chrono::milliseconds(settlePollMilliseconds));
            // Checked straight after the sleep, since the loop condition reads job and the editor
            // may have been destroyed meanwhile.
            runToken->checkCancellation();
        }
        runToken->checkCancellation();
        if (job == runJob) {
            // The loop also ends when the model is gone, so both conditions are asked again. If
            // the document has moved away from the snapshot, the path is discarded and the notice
            // says so.
            if (model && model->canCommitTrackedZoomAnalysis() && matches(taken, *model)) {
                const VideoAutoZoomTracking record = committedTracking(taken, tracked);
                // An invalid record is turned away before anything is stored, and the throw skips
                // the success notice.
                if (!record.isValid())
                    throw MorvaneError(MorvaneError::Case::invalidRange);
                // The zoom is addressed by id, and the call can still refuse; that case has its
                // own notice, apart from a changed document.
                if (zoomEditing(*model).setAutoZoomTracking(taken.zoom.id, record)) {
                    progress = 1.0;
                    notice = storedNotice(record);
                } else {
                    notice = notAppliedNotice;
                }
            } else {
                notice = changedNotice;
            }
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!runToken->isCancelled() && job == runJob)
            notice = describeError(error);
    }
    if (runToken->isCancelled() || job != runJob)
        co_return;
    // Reached after success, failure and a changed document alike, but only by the current run: a
    // newer one has set isWorking and token for itself, and clearing them here would leave it
    // without a token to cancel.
    isWorking = false;
    token.reset();
}

} // namespace morvane

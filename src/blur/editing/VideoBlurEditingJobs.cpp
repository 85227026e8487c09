// The long jobs of VideoBlurEditing: tracking the selected region from the playhead and
// computing the masks of an object or text region. Each job takes what it works on when it
// starts, runs the injected analyses on a worker, and stores its result as one undo step only
// while nothing it was measured on changed meanwhile.

#include "blur/editing/BlurTrackJoin.h"
#include "blur/editing/VideoBlurEditing.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "core/UserAlert.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "reframe/editing/ReframeJob.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QString trackingText = QStringLiteral("Отслеживаю область размытия…");
const QString trackedObjectText = QStringLiteral("Выделяю отслеженный объект…");
const QString trackedTextText = QStringLiteral("Нахожу текст в отслеженной области…");
const QString objectMaskText = QStringLiteral("Выделяю объект внутри области…");
const QString textMaskText = QStringLiteral("Нахожу текст внутри области…");
const QString trackingDoneText = QStringLiteral("Отслеживание размытия готово");
const QString maskDoneText = QStringLiteral("Анализ маски завершён");
const QString trackingFailureTitle = QStringLiteral("Не удалось отследить область");
const QString maskFailureTitle = QStringLiteral("Не удалось рассчитать маску");
const QString staleTrackNotice =
    QStringLiteral("Сначала уточните область или пересчитайте её траекторию для текущего кадра.");

// Tracking reads 30 frames a second, at most 960 pixels on the longer side.
constexpr int trackingFrameRate = 30;
constexpr int trackingDimension = 960;
// The least span after the playhead worth tracking.
constexpr double shortestTracking = 0.1;
// Of the bar of an object or text region, tracking fills this part and its masks the rest.
constexpr double trackingShare = 0.55;

// Names only the first uncertain time, as the place where the user should start checking. Without
// one, the notice just asks for a look at playback.
QString trackingNotice(const VideoBlurRegion& region) {
    const std::optional<double> uncertain = region.firstUncertainTime();
    if (!uncertain)
        return QStringLiteral("Траектория готова. Проверьте размытие при воспроизведении.");
    return QStringLiteral("Есть участки неуверенного сопровождения с ") +
           TimecodeFormatter::string(*uncertain, true) +
           QStringLiteral(". Проверьте их и при необходимости поправьте рамку: ручной ключ "
                          "сохранит остальную траекторию.");
}

// The region without the track, keys, projection, anchor, selection and masks it had.
void dropTracking(VideoBlurRegion& region) {
    // The box, the range and the mode stay, so the region can still be tracked or masked starting
    // from its static box.
    region.samples.reset();
    region.sourceFrameTimes.reset();
    region.manualKeys = {};
    region.trackingProjection.reset();
    region.mediaAnchor.reset();
    region.objectSelection.reset();
    region.clearMaskAnalysis();
}

VideoBlurMaskAnalysisService::Request maskRequest(const BlurAnalysisInput& input,
                                                  VideoBlurRegion region) {
    VideoBlurMaskAnalysisService::Request request;
    request.url = input.url;
    request.region = std::move(region);
    request.plan = input.plan;
    request.sourceWidth = input.canvas.sourceWidth;
    request.sourceHeight = input.canvas.sourceHeight;
    // With a media anchor the request uses the source clock, shifted by the anchor's delta.
    // Without one the delta is 0. runTracking() sets up the tracker's request by the same rule.
    request.sourceClock = input.anchor.has_value();
    request.sourceDelta = input.anchor ? input.anchor->sourceDelta : 0;
    return request;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What a job takes when it starts

std::optional<VideoBlurEditing::JobLaunch> VideoBlurEditing::launch(const VideoBlurRegion& region,
                                                                    std::function<void()> again) {
    // A region on the main video of an edited montage is read from its analysis copy.
    if (!region.targetMediaID && ReframeJob::waitsForAnalysisCopy(model(), std::move(again)))
        return std::nullopt;
    EditorViewModel& editor = model();
    // Refreshed before the input is built, so the input is not taken against an older identity.
    editor.refreshTrackingSourceIdentity();
    std::optional<BlurAnalysisInput> input = blurAnalysisInput(region);
    const std::optional<BaseTimelineRange> range = blurAnalysisRange(region);
    // Both the input and the range are needed. If either is missing the job does not start, and
    // the caller returns before it has changed any state.
    if (!input || !range)
        return std::nullopt;
    // The fresh id tells this run from later ones of the same kind. The list of regions is left
    // empty: the callers fill it after endBlurAdjustment(), which may still sync the selection,
    // and stillWants() compares against it.
    return JobLaunch{QUuid::createUuid(),
                     std::move(*input),
                     region,
                     *range,
                     editor.sourceURL.get(),
                     editor.selectedSegmentID.get(),
                     {}};
}

// Gives the analyses a working copy; the stored region is not changed. A track that no longer fits
// the canvas or media is dropped from the copy.
VideoBlurRegion VideoBlurEditing::prepared(const JobLaunch& taken) const {
    VideoBlurRegion region = taken.region;
    if (!BlurMaskStatus::validTracking(region, taken.input.canvas, selectionVideoMedia().vector(),
                                       BlurMaskStatus::currentAnchor))
        dropTracking(region);
    // The result needs a reference for its coordinates. That is the anchor where the input has
    // one, otherwise a projection from the present canvas onto itself, and a projection that is
    // still valid is kept.
    if (taken.input.anchor)
        region.mediaAnchor = taken.input.anchor;
    else if (!region.trackingProjection)
        region.trackingProjection =
            TrackingProjection::make(taken.input.canvas, taken.input.canvas);
    // The analysis works on its own range, which may differ from the region's. storeJobResult()
    // puts the region's start and end back.
    region.start = taken.range.start;
    region.end = taken.range.end;
    return region;
}

// The whole list is compared, not just the region at work, because storeJobResult() writes the
// taken list back. An edit of another region during the job would otherwise be lost, so it makes
// the result unwanted.
bool VideoBlurEditing::stillWants(const JobLaunch& taken) const {
    const EditorViewModel& editor = model();
    if (editor.sourceURL.get() != taken.source || !stillUsesBlurInput(taken.input, taken.region) ||
        editor.selectedSegmentID.get() != taken.segment)
        return false;
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    return regions == taken.regions && find(taken.region.id);
}

// To be called only right after stillWants() said yes: the taken list then equals the stored one
// and holds the region, which is why the search below is used without a test against end().
void VideoBlurEditing::storeJobResult(const JobLaunch& taken, VideoBlurRegion result) {
    result.start = taken.region.start;
    result.end = taken.region.end;
    std::vector<VideoBlurRegion> regions = taken.regions.vector();
    *std::find_if(regions.begin(), regions.end(),
                  [&](const VideoBlurRegion& r) { return r.id == result.id; }) = std::move(result);
    // Checked before recordEdit(), so a list that is refused leaves no undo step. The error
    // travels to the catch of the running job, which shows it as an alert.
    if (!VideoBlurRegion::valid(regions))
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
    EditorViewModel& editor = model();
    editor.recordEdit();
    // The store measures the status again.
    storeRegions(std::move(regions));
    editor.syncSelectedSegment();
}

// Maps a phase's own 0 to 1 onto its part of the bar. With offset 0.55 and scale 0.45, half of the
// mask phase gives 0.55 + 0.45 * 0.5 = 0.775.
std::function<void(double)> VideoBlurEditing::jobProgress(const QUuid& job, bool tracking,
                                                          double offset, double scale) {
    // Called on the analysis's thread: the value is applied by a call on the model's thread,
    // which is dropped with the model.
    QPointer<ObservableObject> owner(&context.notifications);
    return [this, owner, job, tracking, offset, scale](double fraction) {
        // std::min(fraction, 1.0) would return NaN for NaN, so it is dropped before it can reach
        // the bar.
        if (std::isnan(fraction))
            return;
        // The cap at 1 keeps one phase from running into the part of the bar that belongs to the
        // next.
        const double value = offset + scale * std::min(fraction, 1.0);
        postToGuiThread(owner, [this, job, tracking, value] {
            // Tested when the posted call runs, not when it is posted: by then the job may have
            // ended or another may have taken its place, and a late report must not move that
            // one's bar.
            const bool current = tracking ? state.trackingJob == job && isTrackingBlur.get()
                                          : state.maskJob == job && isAnalyzingBlurMask.get();
            if (current)
                model().raiseProgress(value);
        });
    };
}

// ---------------------------------------------------------------------------------------------
// Tracking from the playhead

void VideoBlurEditing::trackSelectedBlurRegion() {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    if (!selected || selected->usesFullFrame)
        return;
    // The retry handed over here runs the whole method again, so it reads the selection and the
    // playhead afresh.
    std::optional<JobLaunch> taken = launch(*selected, [this] { trackSelectedBlurRegion(); });
    if (!taken)
        return;
    // The floor of 1 ms keeps the start before the end of the range even if the frame duration is
    // 0.
    const double step = std::max(editor.frameDuration(), 0.001);
    // The playhead is brought into the range. With a range of 2 to 10 s and frames of 0.04 s, a
    // playhead at 1 starts at 2, while one at 12 starts at 9.96, which leaves 0.04 s and is
    // refused below as too short.
    const double at =
        std::min(std::max(blurLocalTime(*selected), taken->range.start), taken->range.end - step);
    // The first test catches a range shorter than one step, where taking the step off the end
    // lands before the start.
    if (at < taken->range.start || taken->range.end - at < shortestTracking)
        return;

    // Only now, with every check passed, is the gesture closed and playback stopped; a refused
    // start leaves both alone.
    endBlurAdjustment();
    editor.transport().pauseTransport(false);
    // Taken after the gesture is closed, since a sync may still change the list. Any difference
    // from this copy later on discards the result.
    taken->regions = selectionBlurRegions();
    state.trackingJob = taken->job;
    isTrackingBlur = true;
    blurTrackingNotice = std::nullopt;
    editor.reportProgress(0);
    editor.reportOperation(trackingText);
    context.jobs.start(trackingJobSlot,
                       [this, taken = std::move(*taken), at](CancellationTokenPtr token) mutable {
                           return runTracking(std::move(taken), at, std::move(token));
                       });
}

// Follows the box from the playhead, joins the new part to the track there was, computes masks for
// an object or text region, and stores everything as one result. A failure in the mask phase
// therefore leaves the new track unstored as well.
QCoro::Task<void> VideoBlurEditing::runTracking(JobLaunch taken, double at,
                                                CancellationTokenPtr token) {
    const bool masked = taken.region.mode != VideoBlurMode::rectangle;
    try {
        VideoBlurRegion working = prepared(taken);
        // The seed is the region's box at the playhead, read from the prepared copy, so a track
        // that was dropped as outdated has no part in it.
        const SubjectBox seedBox = working.boxAt(at, false);
        // Thrown inside the try, so the user gets the alert and the flag below is still reset.
        if (!seedBox.isValid())
            throw MorvaneError(MorvaneError::Case::invalidRange);
        ObjectTracker::Request request;
        request.url = taken.input.url;
        request.region.start = taken.range.start;
        request.region.end = taken.range.end;
        request.region.box = seedBox;
        // The request carries the whole range, but tracking starts at this time; the same value
        // tells the join below where the new samples take over.
        request.from = at;
        request.plan = taken.input.plan;
        request.sourceWidth = taken.input.canvas.sourceWidth;
        request.sourceHeight = taken.input.canvas.sourceHeight;
        request.analysisFrameRate = trackingFrameRate;
        request.maximumDimension = trackingDimension;
        request.cameraFraming = false;
        request.preservesSourceTiming = taken.input.anchor.has_value();
        request.sourceDelta = taken.input.anchor ? taken.input.anchor->sourceDelta : 0;

        const std::function<void(double)> report =
            jobProgress(taken.job, true, 0, masked ? trackingShare : 1);
        // The worker holds its own copies of the tracker, the request and the token, so the
        // regions may change while it runs.
        QCoro::Task<VideoBlurRegion> following =
            runOnWorker([tracker = services.tracker, request, report, token] {
                return tracker->track(request, report, token);
            });
        const VideoBlurRegion tracked = co_await std::move(following);
        // Checked straight after the wait and before any member is used again. A cancelled job
        // leaves through the empty catch.
        token->checkCancellation();

        // The new samples are first brought into the canvas of the region's projection, so that
        // they and the earlier samples share one set of coordinates when joined. A result without
        // samples counts as an empty list.
        working =
            BlurTrackJoin::joined(working,
                                  BlurTrackJoin::inAnchorCanvas(
                                      tracked.samples.value_or(CowVector<ReframeSample>{}).vector(),
                                      working.trackingProjection),
                                  at);
        if (masked) {
            model().reportOperation(taken.region.mode == VideoBlurMode::object ? trackedObjectText
                                                                               : trackedTextText);
            // Still reported as tracking, because both phases run under the tracking job's id and
            // flag. This one fills the bar from 0.55 to 1.
            const std::function<void(double)> maskReport =
                jobProgress(taken.job, true, trackingShare, 1 - trackingShare);
            // The request is built from the joined region, so the masks follow the whole path and
            // not only the part tracked now.
            QCoro::Task<VideoBlurRegion> masking = runOnWorker(
                [analyze = services.analyzeMask, request = maskRequest(taken.input, working),
                 maskReport, token] { return analyze(request, maskReport, token); });
            working = co_await std::move(masking);
            token->checkCancellation();
        }

        // If anything changed meanwhile the result is dropped without an alert, and only the
        // running flag is reset.
        if (state.trackingJob == taken.job && stillWants(taken)) {
            storeJobResult(taken, working);
            // The store has just succeeded with this id in its list, so find() is used without a
            // test. The notices are then worded from the region as stored.
            const VideoBlurRegion& stored = *find(taken.region.id);
            if (masked)
                blurMaskNotice =
                    stored.maskNeedsReview()
                        ? QStringLiteral(
                              "В маске есть участки для проверки. Просмотрите весь интервал.")
                        : QStringLiteral(
                              "Путь и маска рассчитаны. Проверьте результат при воспроизведении.");
            EditorViewModel& editor = model();
            editor.reportProgress(1);
            editor.reportOperation(trackingDoneText);
            blurTrackingNotice = trackingNotice(stored);
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // A failure is shown only for the job that is still current; one that was cancelled or
        // replaced stays silent.
        if (!token->isCancelled() && state.trackingJob == taken.job)
            model().presentAlert(UserAlert(trackingFailureTitle, describeError(error)));
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (token->isCancelled() || state.trackingJob != taken.job)
        co_return;
    // Reached after success, after a failure and after a dropped result alike. Without it the
    // editor would go on showing a running track.
    isTrackingBlur = false;
}

// ---------------------------------------------------------------------------------------------
// Mask analysis

void VideoBlurEditing::analyzeSelectedBlurMask() {
    // Without a draft the selected region is analysed as it is stored.
    analyzeBlurMask(std::nullopt);
}

// A draft is a changed version of the selected region that is not in the list yet. It is analysed
// in place of the stored one and enters the document only with its finished masks, through
// storeJobResult().
void VideoBlurEditing::analyzeBlurMask(const std::optional<VideoBlurRegion>& draft) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    if (!selected)
        return;
    const VideoBlurRegion& chosen = draft ? *draft : *selected;
    // The draft has to be the selected region, since its result replaces the region with that id.
    // It has not passed commit(), so its validity is tested here. A rectangle is blurred without a
    // mask and has nothing to compute.
    if (chosen.id != selected->id || chosen.mode == VideoBlurMode::rectangle || !chosen.isValid())
        return;
    std::optional<JobLaunch> taken = launch(chosen, [this, draft] { analyzeBlurMask(draft); });
    if (!taken)
        return;
    // prepared() would quietly drop a track that no longer fits, and the masks would then be
    // computed around the static box. For a tracked region on the main video the user is asked to
    // refine or retrack instead.
    if (!chosen.targetMediaID && chosen.trackingProjection &&
        !BlurMaskStatus::validTracking(chosen, taken->input.canvas, {},
                                       BlurMaskStatus::currentAnchor)) {
        blurTrackingNotice = staleTrackNotice;
        return;
    }
    const VideoBlurRegion region = prepared(*taken);

    editor.showInspectorSection(InspectorSection::blur);
    endBlurAdjustment();
    editor.transport().pauseTransport(false);
    // This is the stored list, without the draft, so stillWants() compares like with like when the
    // job ends.
    taken->regions = selectionBlurRegions();
    state.maskJob = taken->job;
    isAnalyzingBlurMask = true;
    blurMaskNotice = std::nullopt;
    editor.reportProgress(0);
    editor.reportOperation(chosen.mode == VideoBlurMode::object ? objectMaskText : textMaskText);
    context.jobs.start(
        maskJobSlot, [this, taken = std::move(*taken), region](CancellationTokenPtr token) mutable {
            return runMaskAnalysis(std::move(taken), std::move(region), std::move(token));
        });
}

// Runs like the mask phase of runTracking(), but under the mask job's own id and flag and with the
// whole bar to itself.
QCoro::Task<void> VideoBlurEditing::runMaskAnalysis(JobLaunch taken, VideoBlurRegion region,
                                                    CancellationTokenPtr token) {
    try {
        const std::function<void(double)> report = jobProgress(taken.job, false, 0, 1);
        QCoro::Task<VideoBlurRegion> masking = runOnWorker(
            [analyze = services.analyzeMask, request = maskRequest(taken.input, std::move(region)),
             report, token] { return analyze(request, report, token); });
        const VideoBlurRegion result = co_await std::move(masking);
        token->checkCancellation();
        // Coverage is tested only for a result that is still wanted, so an outdated job raises no
        // alert about its gaps.
        if (state.maskJob == taken.job && stillWants(taken)) {
            // A result that leaves part of the analysed range without masks is no mask.
            if (!result.hasMaskCoverage(taken.range.start, taken.range.end))
                throw VideoBlurMaskAnalysisError(
                    VideoBlurMaskAnalysisError::Case::incompleteCoverage);
            // The result is passed as a copy, because the notice below still reads it.
            storeJobResult(taken, result);
            EditorViewModel& editor = model();
            editor.reportProgress(1);
            blurMaskNotice =
                result.maskNeedsReview()
                    ? QStringLiteral("Маска рассчитана, но есть участки для проверки. "
                                     "Просмотрите весь интервал.")
                    : QStringLiteral("Маска рассчитана локально. Проверьте её на всём интервале.");
            editor.reportOperation(maskDoneText);
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!token->isCancelled() && state.maskJob == taken.job)
            model().presentAlert(UserAlert(maskFailureTitle, describeError(error)));
    }
    // Cancellation is tested first: for a cancelled job the state, which may be gone, is then not
    // read at all.
    if (token->isCancelled() || state.maskJob != taken.job)
        co_return;
    isAnalyzingBlurMask = false;
}

} // namespace morvane

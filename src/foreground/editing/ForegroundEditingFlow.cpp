/*
 * Takes a foreground mask for a text, media or subtitle overlay from the opening frame to the
 * stored result. prepareForeground captures the editor's state and starts a job that grabs a frame
 * and publishes it as foregroundSetup; trackForeground takes that setup and starts a second job,
 * which runs the analysis on a worker and stores the mask through setForeground. Both jobs use one
 * slot, and foregroundJob names the current one, so work that finishes under an old id is dropped.
 * foregroundMatches compares the captured state with the live editor before a result is used.
 */
#include "foreground/editing/ForegroundEditing.h"

#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/FlowJob.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tools/SourceIdentity.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Kind = VideoForegroundTarget::Kind;

const QString openingOperation = QStringLiteral("Открываю передний план…");
const QString trackingOperation = QStringLiteral("Отслеживаю передний план…");
const QString readyOperation = QStringLiteral("Маска переднего плана готова");
const QString reviewNotice =
    QStringLiteral("В маске есть кадры для проверки. Просмотрите вставку целиком.");
const QString readyNotice =
    QStringLiteral("Передний план готов. Проверьте перекрытие при воспроизведении.");

} // namespace

// What a preparation captures when it starts.
struct ForegroundEditing::Preparation {
    QUuid job;
    VideoForegroundTarget target;
    QString source;
    QString trackingURL;
    TrackingCanvasState canvas;
    std::optional<QUuid> segment;
    // Of text, media and cue, only the one for the target's kind is filled; foregroundMatches
    // later compares it with the live overlay.
    std::optional<VideoTextOverlay> text;
    std::optional<VideoMediaOverlay> media;
    std::optional<SubtitleCue> cue;
    double start;
    double end;
    // Empty when the target has no mask yet; runPreparation then falls back to defaultInitialBox.
    std::optional<SubjectBox> initialBox;
    std::optional<QUuid> subtitleBlock;
};

// Keeps only the outline settings of the current mask, so tracking again does not lose them. The
// region holds just the box, range, mode and selection until the analysis adds to it.
VideoForegroundMask
ForegroundEditing::trackedMask(const std::optional<VideoForegroundMask>& current,
                               const SubjectBox& box, double start, double end,
                               const std::optional<VideoObjectSelection>& selection) {
    VideoForegroundMask mask;
    if (current) {
        mask.outlineEnabled = current->outlineEnabled;
        mask.outlineColor = current->outlineColor;
        mask.outlineWidth = current->outlineWidth;
    }
    // A new region: the old track, keys, masks and projection go.
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.box = box;
    region.mode = VideoBlurMode::object;
    region.objectSelection = selection;
    mask.region = std::move(region);
    return mask;
}

// Checks the target and its range before it replaces anything: the early returns and a refused
// range leave a running job and an open setup as they were. Only past those checks is the old job
// cancelled and the new one started.
void ForegroundEditing::prepareForeground(const VideoForegroundTarget& target,
                                          std::optional<QUuid> subtitleBlock) {
    // The continuation may run after the editor is gone, so it tests this pointer before calling
    // back into the object.
    const QPointer<EditorViewModel> owner(&model());
    // On an edited montage the frame comes from its analysis copy: this runs again once it is.
    if (prepareForegroundTimeline([this, owner, target, subtitleBlock] {
            if (owner)
                prepareForeground(target, subtitleBlock);
        }))
        return;
    // Comes before foregroundCanvas, because the canvas captured below carries a source identity
    // that foregroundMatches tests again.
    refreshForegroundSourceIdentity();
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<QString> source = editor.sourceURL.get();
    const std::optional<QString> trackingURL = editor.timelineAnalysis().trackingVideoURL();
    if (!source || !trackingURL)
        return;
    const std::optional<TrackingCanvasState> canvas = foregroundCanvas(target);
    if (!canvas)
        return;

    // The members not listed are value-initialised, so start and end are 0 until a case below sets
    // them, and found tells whether one did.
    Preparation preparation{QUuid::createUuid(), target, *source, *trackingURL, *canvas};
    bool found = false;
    switch (target.kind) {
    case Kind::text:
        if (const VideoTextOverlay* text = selectionText(target.id)) {
            preparation.text = *text;
            preparation.start = text->start;
            preparation.end = text->end;
            found = true;
        }
        break;
    case Kind::media:
        if (const VideoMediaOverlay* overlay = selectionMedia(target.id)) {
            preparation.media = *overlay;
            preparation.start = overlay->start;
            preparation.end = overlay->end;
            found = true;
        }
        break;
    case Kind::subtitle:
        if (std::optional<SubtitleCue> cue = subtitleForegroundCue(target.id)) {
            preparation.start = cue->start;
            preparation.end = cue->end;
            preparation.cue = std::move(cue);
            found = true;
        }
        break;
    }
    // NaN fails both comparisons.
    if (!found || !(preparation.start < preparation.end) ||
        !(preparation.end - preparation.start <= longestRange)) {
        foregroundNoticeTarget = target;
        foregroundNotice = rangeNotice;
        return;
    }
    // Has to precede the assignments below, as it changes foregroundJob and clears the flags, the
    // setup and the notice.
    cancelForeground();
    foregroundJob = preparation.job;
    preparation.segment = editor.selectedSegmentID.get();
    if (const std::optional<VideoForegroundMask> mask = foreground(target))
        preparation.initialBox = mask->region.boxAt(preparation.start, false);
    preparation.subtitleBlock = subtitleBlock;
    editor.transport().pauseTransport(false);
    editor.transport().scrub(preparation.start);
    isPreparingForeground = true;
    foregroundNoticeTarget = target;
    foregroundNotice = std::nullopt;
    reportForegroundProgress(0.0, openingOperation);
    context.jobs.start(
        flowSlot, [this, preparation = std::move(preparation)](CancellationTokenPtr token) mutable {
            // Handed over as a by-value parameter, so the captured state lives in the coroutine
            // frame and does not depend on this lambda.
            return runPreparation(std::move(preparation), std::move(token));
        });
}

QCoro::Task<void> ForegroundEditing::runPreparation(Preparation preparation,
                                                    CancellationTokenPtr token) {
    // Every wake-up checks the token before touching the editor: a cancelled job may outlive it.
    std::exception_ptr failure;
    try {
        QCoro::Task<QImage> grabbing =
            runOnWorker([url = preparation.trackingURL, start = preparation.start,
                         end = preparation.end, canvas = preparation.canvas,
                         subtitle = preparation.target.kind == Kind::subtitle, token] {
                if (subtitle)
                    return VideoTrackingCanvas::physicalFrame(url, start, end, canvas, token);
                return VideoTrackingCanvas::frame(url, start, end, canvas, token);
            });
        QImage image = co_await std::move(grabbing);
        token->checkCancellation();
        VideoForegroundSetup setup(
            preparation.target, std::move(image), preparation.source, preparation.trackingURL,
            preparation.canvas, preparation.segment, preparation.text, preparation.media,
            preparation.start, preparation.end, preparation.initialBox.value_or(defaultInitialBox),
            preparation.cue, preparation.subtitleBlock);
        // The id catches a cancelled or newer job; foregroundMatches catches edits that left the
        // job running, such as another selected segment.
        if (foregroundJob == preparation.job && foregroundMatches(setup))
            foregroundSetup = std::move(setup);
    } catch (...) {
        // Kept instead of rethrown, so success, failure and cancellation all reach the single
        // endFlowJob call below.
        failure = std::current_exception();
    }
    endFlowJob(
        failure, *token, foregroundJob == preparation.job,
        [this](const QString& message) { foregroundNotice = message; },
        [this] { isPreparingForeground = false; });
}

// Gives foregroundJob a fresh id before anything else, so a result already on its way fails the id
// test even if the cancelled work still completes. Masks already stored in overlays are not
// touched.
void ForegroundEditing::cancelForeground() {
    foregroundJob = QUuid::createUuid();
    context.jobs.cancel(flowSlot);
    isPreparingForeground = false;
    isTrackingForeground = false;
    foregroundSetup = std::nullopt;
    foregroundNotice = std::nullopt;
    foregroundNoticeTarget.reset();
}

// Compares the whole captured overlay, not just its id: if a text captured at 4 to 8 seconds now
// ends at 9, the setup no longer matches and its result is not used.
bool ForegroundEditing::foregroundMatches(const VideoForegroundSetup& setup) const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL.get() || *editor.sourceURL.get() != setup.source())
        return false;
    if (editor.selectedSegmentID.get() != setup.segment())
        return false;
    const std::optional<TrackingCanvasState> canvas = foregroundCanvas(setup.target());
    if (!canvas || *canvas != setup.canvas())
        return false;
    if (!TrackingReprojection::hasSourceIdentity(setup.source(), setup.canvas().sourceIdentity))
        return false;
    const QUuid& id = setup.target().id;
    switch (setup.target().kind) {
    case Kind::text: {
        const VideoTextOverlay* text = selectionText(id);
        // An overlay absent both now and in the setup counts as a match; one absent on a single
        // side does not.
        return text ? setup.text() && *text == *setup.text() : !setup.text();
    }
    case Kind::media: {
        const VideoMediaOverlay* overlay = selectionMedia(id);
        return overlay ? setup.media() && *overlay == *setup.media() : !setup.media();
    }
    case Kind::subtitle:
        return subtitleForegroundCue(id) == setup.subtitle;
    }
    return false;
}

// Accepts only the setup that is currently open, and consumes it, so a second call with the same
// setup returns at once. A stale setup or an invalid box changes nothing.
void ForegroundEditing::trackForeground(const SubjectBox& box, const VideoForegroundSetup& setup,
                                        const std::optional<VideoObjectSelection>& selection) {
    if (!foregroundSetup.get() || foregroundSetup.get()->id() != setup.id())
        return;
    if (!foregroundMatches(setup) || !box.isValid())
        return;
    // Copied first because setup may refer to the stored object that the next line empties; from
    // here on the setup is read through taken.
    VideoForegroundSetup taken = *foregroundSetup.get();
    foregroundSetup = std::nullopt;
    const QUuid job = QUuid::createUuid();
    foregroundJob = job;
    VideoForegroundMask mask =
        trackedMask(foreground(taken.target()), box, taken.start(), taken.end(), selection);
    isTrackingForeground = true;
    reportForegroundProgress(0.0, trackingOperation);
    context.jobs.start(flowSlot, [this, taken = std::move(taken), mask = std::move(mask),
                                  job](CancellationTokenPtr token) mutable {
        return runTracking(std::move(taken), std::move(mask), job, std::move(token));
    });
}

// Runs the analysis on a worker, waits until the editor is free, then stores the mask. The overlay
// is written once, at the end, so a run cancelled or failed before then leaves the earlier mask in
// place.
QCoro::Task<void> ForegroundEditing::runTracking(VideoForegroundSetup setup,
                                                 VideoForegroundMask mask, QUuid job,
                                                 CancellationTokenPtr token) {
    const QPointer<EditorViewModel> owner(&model());
    // Reported on the analysis's thread; applied on the GUI thread while the job is current.
    auto report = [this, owner, job, token](double fraction) {
        if (!std::isfinite(fraction))
            return;
        postToGuiThread(owner, [this, job, token, fraction] {
            // The token is tested first, so an update from a cancelled job returns without reading
            // foregroundJob.
            if (!token->isCancelled() && foregroundJob == job)
                reportForegroundProgress(fraction, std::nullopt);
        });
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<VideoForegroundMask> analysing =
            runOnWorker([analysis = subjectAnalysis(), setup, mask, report, token] {
                return analysis(setup, mask, report, token);
            });
        VideoForegroundMask result = co_await std::move(analysing);
        token->checkCancellation();
        // The result waits, still shown as this job, until the holder can take it.
        const auto wanted = [this, &setup, job] {
            // Holding setup by reference is enough across the wait, since it is a coroutine
            // parameter and lives as long as the coroutine.
            return foregroundJob == job && foregroundMatches(setup);
        };
        co_await waitForFreeEditor(context.activity, trackingJob, wanted, token,
                                   commitPollMilliseconds);
        // Asked again because other events can run during the wait and change the selection, the
        // overlay or the job.
        if (wanted()) {
            // The holder refuses while work runs, and tracking counts as work.
            isTrackingForeground = false;
            if (!setForeground(result, setup.target(), setup.subtitleBlock))
                throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
            reportForegroundProgress(1.0, readyOperation);
            foregroundNotice = result.region.maskNeedsReview() ? reviewNotice : readyNotice;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    endFlowJob(
        failure, *token, foregroundJob == job,
        [this](const QString& message) { foregroundNotice = message; },
        [this] { isTrackingForeground = false; });
}

// A set analyzeSubject replaces both built-in analyses. Otherwise the returned function owns
// copies of the two services and picks between them by the target's kind, so it does not need this
// object when it is called later.
ForegroundEditing::SubjectAnalysis ForegroundEditing::subjectAnalysis() const {
    if (analyzeSubject)
        return analyzeSubject;
    return [objects = foregroundAnalysis, subtitles = subtitleAnalysis](
               const VideoForegroundSetup& setup, const VideoForegroundMask& mask,
               const std::function<void(double)>& onProgress, const CancellationTokenPtr& token) {
        if (setup.target().kind == Kind::subtitle)
            return subtitles(setup.trackingURL(), mask, setup.canvas(), onProgress, token);
        // The subject was picked for the setup's start, which trackedMask also made the region's
        // start: for a range of 4 to 9 seconds, the analysis begins from 4, inside the half-open
        // range it demands.
        return objects.analyze(setup.trackingURL(), mask, setup.start(), setup.canvas(), onProgress,
                               token);
    };
}

// Stores the mask, or removes it when mask is empty, and returns true only if reading the overlay
// back gives the same mask. subtitleBlock matters for subtitles only.
bool ForegroundEditing::setForeground(const std::optional<VideoForegroundMask>& mask,
                                      const VideoForegroundTarget& target,
                                      std::optional<QUuid> subtitleBlock) {
    switch (target.kind) {
    case Kind::text: {
        const VideoTextOverlay* found = selectionText(target.id);
        if (!found)
            return false;
        VideoTextOverlay copy = *found;
        copy.foreground = mask;
        // A trial list: the changed overlay is validated beside its neighbours here, and the
        // holder sees it only through updateVideoText.
        CowVector<VideoTextOverlay> list = texts.selectionVideoTexts();
        for (VideoTextOverlay& text : list.mutate())
            if (text.id == copy.id) {
                text = copy;
                break;
            }
        if (!VideoTextOverlay::valid(list))
            return false;
        texts.updateVideoText(copy);
        // Looked up afresh, as the stored value and not the update call tells whether the mask was
        // taken.
        const VideoTextOverlay* stored = selectionText(target.id);
        return (stored ? stored->foreground : std::nullopt) == mask;
    }
    case Kind::media: {
        const VideoMediaOverlay* found = selectionMedia(target.id);
        if (!found)
            return false;
        VideoMediaOverlay copy = *found;
        copy.foreground = mask;
        // The same trial, update and read-back as for a text, with the media holder.
        CowVector<VideoMediaOverlay> list = media.selectionVideoMedia();
        for (VideoMediaOverlay& overlay : list.mutate())
            if (overlay.id == copy.id) {
                overlay = copy;
                break;
            }
        if (!VideoMediaOverlay::valid(list))
            return false;
        media.updateVideoMedia(copy);
        const VideoMediaOverlay* stored = selectionMedia(target.id);
        return (stored ? stored->foreground : std::nullopt) == mask;
    }
    case Kind::subtitle: {
        if (!subtitleForegroundCue(target.id))
            return false;
        subtitles.updateSubtitleTypography(target.id,
                                           [&](const std::optional<SubtitleTypography>& typography)
                                               -> std::optional<SubtitleTypography> {
                                               if (!typography)
                                                   return typography;
                                               SubtitleTypography changed = *typography;
                                               if (!mask) {
                                                   changed.removeForeground();
                                                   return changed;
                                               }
                                               changed.foreground = mask;
                                               // The mask and the block's flag travel in one
                                               // typography change. An id that matches no block
                                               // still lets the mask through.
                                               if (subtitleBlock)
                                                   for (SubtitleBlock& block :
                                                        changed.blocks.mutate())
                                                       if (block.id == *subtitleBlock) {
                                                           block.behindObject = true;
                                                           break;
                                                       }
                                               return changed;
                                           });
        // Only the mask is compared, so a block that was not found does not turn the result into a
        // failure.
        const std::optional<SubtitleCue> cue = subtitleForegroundCue(target.id);
        return (cue ? cue->typography->foreground : std::nullopt) == mask;
    }
    }
    return false;
}

} // namespace morvane

// Tying a text to a moving object: the set-up that grabs the frame for the sheet, the
// confirmation that stores a manual key or runs the tracker, the commit of a result, and the
// commands on a text's track and keys. A job stores its result only while the request it was
// started for still fits the editor; a cancelled job writes nothing.

#include "core/TimecodeFormatter.h"
#include "core/UserAlert.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "text/EditorTextTrackingRepair.h"
#include "text/TextProjectionCheck.h"
#include "text/VideoTextTrackingKeys.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/EditorTextTrackingRepairRun.h"
#include "text/render/VideoTextTrackingService.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingCanvasContext.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace morvane {

namespace {

const QString staleNotice =
    QStringLiteral("Привязка относится к другому видео или монтажу. Выберите объект заново.");
// Set for an empty stretch in any mode, and for one below shortestTracking when the tracker would
// have to run.
const QString shortRangeNotice =
    QStringLiteral("До следующего ключа слишком короткий участок. Исправьте рамку ручным ключом.");
const QString openingFrameText = QStringLiteral("Открываю кадр для привязки текста…");
const QString frameFailureTitle = QStringLiteral("Кадр для привязки текста недоступен");
const QString trackingText = QStringLiteral("Отслеживаю объект для текста…");
const QString trackingDoneText = QStringLiteral("Трекинг текста готов");
const QString followsNotice = QStringLiteral(
    "Текст повторяет движение выбранного объекта. Его положение можно менять независимо.");
const QString keySavedNotice =
    QStringLiteral("Ключ привязки сохранён. Остальная траектория и положение текста сохранены.");
const QString trackingFailureTitle = QStringLiteral("Не удалось отследить объект для текста");
// Shown when commitVideoTextTracking turns down a manual key or a finished tracker run.
const QString refusedNotice =
    QStringLiteral("Привязку не удалось сохранить: трек не помещается в текущую раскладку кадра "
                   "или в пределы проекта. Выберите объект заново.");

// A repair or first tracking shorter than this is not worth a run.
constexpr double shortestTracking = 0.1;
// The box proposed for a text without a usable track: centred, 0.3 of the frame.
constexpr SubjectBox defaultBox{0.35, 0.3, 0.3, 0.3};

// Chooses the notice after a stored run: the plain one when no time in the track is uncertain,
// otherwise one naming the first such time.
QString uncertaintyNotice(const VideoTextOverlay& text) {
    const std::optional<double> uncertain = firstUncertainTime(text);
    if (!uncertain)
        return followsNotice;
    return QStringLiteral("Проверьте сопровождение начиная с ") +
           TimecodeFormatter::string(*uncertain, true) +
           QStringLiteral(". В неуверенных участках удерживается последнее положение.");
}

// The text without any tracking, its base centre at `center` kept in the frame.
VideoTextOverlay untracked(VideoTextOverlay text, QPointF center) {
    // The samples, keys, projection, repairs and signature all describe the track of the box, so
    // they leave together with it.
    text.trackingBox.reset();
    text.trackingSamples.reset();
    text.trackingContextSignature.reset();
    text.trackingProjection.reset();
    text.trackingKeys = {};
    text.trackingRepairs.clear();
    // A centre drawn at x 1.2, beyond the right edge, is stored as 1.0.
    text.centerX = std::clamp(center.x(), 0.0, 1.0);
    text.centerY = std::clamp(center.y(), 0.0, 1.0);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void VideoTextEditing::prepareVideoTextTracking() {
    prepareVideoTextTracking(TrackingMode::initial, std::nullopt);
}

// Does nothing without a selected text or when its track has no uncertain time.
void VideoTextEditing::prepareVideoTextTrackingFromFirstLoss() {
    const std::optional<VideoTextOverlay> selected = selectedVideoText();
    const std::optional<double> lost = selected ? firstUncertainTime(*selected) : std::nullopt;
    if (lost)
        prepareVideoTextTracking(TrackingMode::repair, lost);
}

void VideoTextEditing::prepareVideoTextTrackingFromCursor() {
    prepareVideoTextTracking(TrackingMode::repair, model().currentTime.get());
}

void VideoTextEditing::prepareVideoTextTrackingKey() {
    prepareVideoTextTracking(TrackingMode::manual, model().currentTime.get());
}

// Works out the stretch to track for the mode, moves the playhead to its start and launches the
// job that fetches the frame for the sheet. Everything later steps need travels in a
// PendingVideoTextTracking, which is compared with the editor again before anything is stored.
void VideoTextEditing::prepareVideoTextTracking(TrackingMode mode, std::optional<double> from) {
    EditorViewModel& editor = model();
    // An edited montage is tracked on its analysis copy: made first, then this runs again.
    const QPointer<EditorViewModel> owner(&editor);
    // A true result ends this call, and the callback takes over. It repeats the same mode and
    // time, so a playhead time read when the command was given still counts if the playhead has
    // moved since.
    if (editor.timelineAnalysis().prepareTimelineAnalysisThen([this, owner, mode, from] {
            if (owner)
                prepareVideoTextTracking(mode, from);
        }))
        return;
    // Comes before selectionCanvas, because the canvas carries the source identity that
    // pendingVideoTextMatches checks later.
    editor.refreshTrackingSourceIdentity();
    const std::optional<VideoTextOverlay> selected = selectedVideoText();
    const std::optional<QString> trackingURL = editor.timelineAnalysis().trackingVideoURL();
    if (editor.isBusy() || !selected || !editor.sourceURL->has_value() || !trackingURL ||
        !editor.mediaInfo->has_value())
        return;
    const std::optional<TrackingCanvasState> canvas = selectionCanvas();
    if (!canvas)
        return;
    // Refers to the local copy in selected, not to the stored list, so the calls below that close
    // gestures cannot pull it away.
    const VideoTextOverlay& text = *selected;

    double start = 0;
    double end = 0;
    if (mode == TrackingMode::initial) {
        // Only the part of the text inside IN–OUT is tracked: a text at 2–8 with IN at 4 and OUT
        // at 20 gives 4–8. A text wholly outside gives a start past its end and is refused below.
        start = std::max(text.start, editor.inPoint.get());
        end = std::min(text.end, editor.outPoint.get());
    } else {
        // A repair or a manual key builds on the existing track, so that track must still be
        // valid. A text without a box has nothing to go stale and passes.
        if (text.trackingBox && !state.validIDs.contains(text.id)) {
            videoTextTrackingNotice = staleNotice;
            return;
        }
        const double halfFrame = editor.frameDuration() / 2;
        const double asked = from.value_or(editor.currentTime.get());
        // The asked time is brought inside the text, half a frame before its end at the latest.
        // For a text at 2–8 with frames of 0.04, asking for 9 gives 7.98 and asking for 1 gives 2.
        start = std::min(std::max(asked, text.start), std::max(text.end - halfFrame, text.start));
        if (mode == TrackingMode::repair) {
            const std::optional<TextTrackingRepairRange> stretch =
                EditorTextTrackingRepair::interval(text, start);
            // With no stretch to repair, the end equals the start, so the check below answers with
            // the notice.
            end = stretch ? stretch->end : start;
        } else {
            // A manual key runs no tracker, so this end only goes to the frame request and the
            // sheet.
            end = text.end;
        }
    }
    // A stretch of 4.00–4.05 is too short for a first tracking or a repair, yet enough for a
    // manual key, which needs a single frame.
    if (!(start < end) || (mode != TrackingMode::manual && end - start < shortestTracking)) {
        videoTextTrackingNotice = shortRangeNotice;
        return;
    }

    finishVideoTextEditing();
    context.activity.endAdjustments();
    // Taking the text section ends blur editing and auto-zoom placing in their own hooks.
    editor.showInspectorSection(InspectorSection::text);
    editor.transport().pauseTransport(false);
    editor.transport().scrub(start);

    // A snapshot of the request: the text as it is now, the source, segment, load and canvas it
    // belongs to, and the context signature. The job works from these values instead of reading
    // the editor while it waits.
    PendingVideoTextTracking pending{text,
                                     *editor.sourceURL.get(),
                                     *trackingURL,
                                     editor.selectedSegmentID.get(),
                                     editor.loadIdentifier(),
                                     trackingContext(*canvas),
                                     *canvas,
                                     start,
                                     end,
                                     mode};
    const QUuid job = QUuid::createUuid();
    // Set before the job starts, so an earlier set-up that is still finishing finds another ID and
    // drops its image.
    tracking.setupJob = job;
    isPreparingVideoTextTracking = true;
    editor.reportOperation(openingFrameText);
    editor.reportProgress(0);
    // The lambda is mutable so that the request can be moved on into the coroutine's parameters,
    // where it lasts through the wait even if the lambda is gone. It can therefore be called just
    // once.
    context.jobs.start(setupJobSlot, [this, job, pending = std::move(pending)](
                                         CancellationTokenPtr token) mutable {
        return runVideoTextSetup(job, std::move(pending), std::move(token));
    });
}

QCoro::Task<void> VideoTextEditing::runVideoTextSetup(QUuid job, PendingVideoTextTracking pending,
                                                      CancellationTokenPtr token) {
    try {
        // The worker gets its own copies of the address, times and canvas and reads no member of
        // this object.
        QCoro::Task<QImage> grabbing =
            runOnWorker([url = pending.trackingURL, start = pending.start, end = pending.end,
                         canvas = pending.canvas, token] {
                return VideoTextTrackingService::frame(url, start, end, canvas, token);
            });
        QImage image = co_await std::move(grabbing);
        // First step after the wait: a cancellation during the grab throws here, before any member
        // is read.
        token->checkCancellation();
        // The editor stays usable during the grab, so the image is dropped if a newer set-up has
        // begun or the request no longer fits.
        if (tracking.setupJob == job && pendingVideoTextMatches(pending)) {
            const VideoTextOverlay& text = pending.original;
            std::optional<SubjectBox> proposed;
            // A valid track proposes its own box for the start time; without one, or when that box
            // is unusable, the centred default is offered.
            if (state.validIDs.contains(text.id))
                proposed = EditorTextTrackingRepair::seed(text, pending.start);
            if (!proposed || !proposed->isValid())
                proposed = defaultBox;
            VideoTextTrackingSetup setup;
            setup.overlayID = text.id;
            setup.image = std::move(image);
            setup.initialBox = *proposed;
            setup.start = pending.start;
            setup.end = pending.end;
            setup.manualOnly = pending.mode == TrackingMode::manual;
            if (pending.mode == TrackingMode::repair)
                setup.repairFrom = pending.start;
            // Moved only after the last use of text, which refers into pending. Both this request
            // and the setup must be present before applyVideoTextTrackingBox accepts a box.
            tracking.pending = std::move(pending);
            videoTextTrackingSetup = std::move(setup);
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // The token is tested first, so a cancelled job does not read tracking. An error of a
        // replaced job is not shown either.
        if (!token->isCancelled() && tracking.setupJob == job)
            model().presentAlert(UserAlert(frameFailureTitle, describeError(error)));
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (token->isCancelled() || tracking.setupJob != job)
        co_return;
    isPreparingVideoTextTracking = false;
}

// Tells whether a request still describes the editor: the same load, source, segment and context,
// and a stored text equal to the one the request was made for. An edit to that text during a run
// therefore makes its result unusable.
bool VideoTextEditing::pendingVideoTextMatches(const PendingVideoTextTracking& pending) const {
    const EditorViewModel& editor = model();
    if (editor.loadIdentifier() != pending.loadID || editor.sourceURL.get() != pending.source ||
        editor.selectedSegmentID.get() != pending.segmentID)
        return false;
    if (!TrackingReprojection::hasSourceIdentity(pending.source, pending.canvas.sourceIdentity))
        return false;
    // Computed afresh and compared with the signature taken when the request was made.
    if (videoTextContextSignature() != pending.context)
        return false;
    const VideoTextOverlay* text = find(pending.original.id);
    return text && *text == pending.original;
}

void VideoTextEditing::dismissVideoTextTrackingSetup() {
    // The new ID and the cancelled token work together: the token asks the job to stop, and the ID
    // makes a result that arrives anyway be ignored.
    tracking.setupJob = QUuid::createUuid();
    context.jobs.cancel(setupJobSlot);
    isPreparingVideoTextTracking = false;
    videoTextTrackingSetup = std::nullopt;
    tracking.pending.reset();
}

// Stops the tracker run as well as any set-up, using the same change of ID. Dismissing the sheet
// alone leaves a run untouched.
void VideoTextEditing::cancelVideoTextTracking() {
    tracking.job = QUuid::createUuid();
    context.jobs.cancel(trackingJobSlot);
    isTrackingVideoText = false;
    dismissVideoTextTrackingSetup();
}

// ---------------------------------------------------------------------------------------------
// Confirmation and the tracking run

void VideoTextEditing::applyVideoTextTrackingBox(const SubjectBox& box) {
    EditorViewModel& editor = model();
    if (editor.isWorking() || !tracking.pending || !videoTextTrackingSetup->has_value())
        return;
    // Returns before the sheet is dismissed, so a box that does not fit the frame leaves it open
    // for another try.
    if (!pendingVideoTextMatches(*tracking.pending) || !VideoTextTrackingService::fitsFrame(box))
        return;
    // A copy, because dismissing the set-up resets tracking.pending.
    const PendingVideoTextTracking pending = *tracking.pending;
    dismissVideoTextTrackingSetup();

    if (pending.mode == TrackingMode::manual) {
        // A manual key is stored at once, without a job. Only the text's track is corrected, with
        // the confirmed box at the start time.
        VideoTextOverlay text = pending.original;
        if (!text.trackingProjection)
            text.trackingProjection = TrackingProjection::make(pending.canvas, pending.canvas);
        text = correctingTracking(text, box, pending.start);
        // The box was confirmed in this context, so the text takes its signature along with the
        // key.
        text.trackingContextSignature = pending.context;
        videoTextTrackingNotice =
            commitVideoTextTracking(std::move(text), pending) ? keySavedNotice : refusedNotice;
        return;
    }

    // From here on it is a first tracking or a repair, both of which run the tracker in a job.
    const QUuid job = QUuid::createUuid();
    tracking.job = job;
    isTrackingVideoText = true;
    editor.reportProgress(0);
    editor.reportOperation(trackingText);
    videoTextTrackingNotice = std::nullopt;
    context.jobs.start(trackingJobSlot, [this, job, pending, box](CancellationTokenPtr token) {
        return runVideoTextTracking(job, pending, box, std::move(token));
    });
}

std::function<void(double)> VideoTextEditing::videoTextProgress(const QUuid& job) {
    // Called on the tracker's thread: the value is applied by a call on the model's thread,
    // which is dropped with the model.
    QPointer<ObservableObject> owner(&context.notifications);
    return [this, owner, job](double fraction) {
        // Clamping would let NaN through, so such a value is dropped before it reaches the
        // progress display.
        if (!std::isfinite(fraction))
            return;
        const double value = std::clamp(fraction, 0.0, 1.0);
        // The job is checked on the model's thread at the moment of applying, so a late report
        // from a cancelled or replaced run does not move the progress of the current one.
        postToGuiThread(owner, [this, job, value] {
            if (tracking.job == job && isTrackingVideoText.get())
                model().raiseProgress(value);
        });
    };
}

QCoro::Task<void> VideoTextEditing::runVideoTextTracking(QUuid job,
                                                         PendingVideoTextTracking pending,
                                                         SubjectBox box,
                                                         CancellationTokenPtr token) {
    try {
        // This shared pointer and the worker's copy keep the tracker alive for the whole run, even
        // if the member is replaced meanwhile.
        const std::shared_ptr<ObjectTracker> tracker = videoTextTracker;
        const std::function<void(double)> report = videoTextProgress(job);
        const VideoTextOverlay& original = pending.original;
        VideoTextOverlay result;
        if (pending.mode == TrackingMode::initial) {
            // A text whose track is still good starts from where it is drawn.
            QPointF center(original.centerX, original.centerY);
            if (state.validIDs.contains(original.id))
                center = original.center(pending.start, false);
            // The tracker gets a bare text cut to the stretch: for a text at 2–8 tracked from 4,
            // the input covers 4–8. The old track does not reach it.
            VideoTextOverlay input = untracked(original, center);
            input.start = pending.start;
            input.end = pending.end;
            input.trackingBox = box;
            QCoro::Task<VideoTextOverlay> following =
                runOnWorker([tracker, url = pending.trackingURL, input, canvas = pending.canvas,
                             report, token] {
                    return VideoTextTrackingService::track(*tracker, url, input, canvas, report,
                                                           token);
                });
            const VideoTextOverlay tracked = co_await std::move(following);
            token->checkCancellation();
            // The text keeps its own times: only its part inside IN–OUT was tracked.
            result = untracked(original, center);
            result.trackingBox = box;
            result.trackingSamples = tracked.trackingSamples;
            result.trackingProjection = TrackingProjection::make(pending.canvas, pending.canvas);
        } else {
            // A repair hands over the whole text with its present track, and the answer is taken
            // as it comes, unlike a first tracking. A projection is added if missing, since the
            // commit requires one.
            VideoTextOverlay input = original;
            if (!input.trackingProjection)
                input.trackingProjection = TrackingProjection::make(pending.canvas, pending.canvas);
            QCoro::Task<VideoTextOverlay> repairing =
                runOnWorker([tracker, url = pending.trackingURL, input, from = pending.start, box,
                             canvas = pending.canvas, report, token] {
                    return EditorTextTrackingRepair::track(*tracker, url, input, from, box, canvas,
                                                           report, token);
                });
            result = co_await std::move(repairing);
            token->checkCancellation();
        }
        // Checked again after the long wait. If the request no longer fits, nothing is stored and
        // no notice is set, but the tracking flag is still cleared below.
        if (tracking.job == job && pendingVideoTextMatches(pending)) {
            result.trackingContextSignature = pending.context;
            // The result is passed by copy, because the notice below still reads its uncertain
            // times.
            if (commitVideoTextTracking(result, pending)) {
                EditorViewModel& editor = model();
                editor.reportProgress(1);
                editor.reportOperation(trackingDoneText);
                videoTextTrackingNotice = uncertaintyNotice(result);
            } else {
                videoTextTrackingNotice = refusedNotice;
            }
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!token->isCancelled() && tracking.job == job)
            model().presentAlert(UserAlert(trackingFailureTitle, describeError(error)));
    }
    if (token->isCancelled() || tracking.job != job)
        co_return;
    isTrackingVideoText = false;
}

// Stores a finished track or manual key as one recorded edit, and returns false with the list
// untouched if the request, the projection or the resulting list does not hold.
bool VideoTextEditing::commitVideoTextTracking(VideoTextOverlay text,
                                               const PendingVideoTextTracking& pending) {
    if (!pendingVideoTextMatches(pending) || !find(text.id))
        return false;
    EditorViewModel& editor = model();
    // The track must be drawable through its projection over the whole text.
    if (!text.trackingProjection ||
        !textProjectionHolds(text, *text.trackingProjection, editor.currentTime.get()))
        return false;
    std::vector<VideoTextOverlay> list = selectionVideoTexts().vector();
    const QUuid id = text.id;
    // The tracked text replaces its stored version in a copy of the list, keeping its place in the
    // order.
    for (VideoTextOverlay& stored : list)
        if (stored.id == id)
            stored = text;
    if (!VideoTextOverlay::valid(list))
        return false;
    editor.recordEdit();
    store(CowVector<VideoTextOverlay>(std::move(list)));
    // The text becomes the selected one even if another was chosen while the tracker ran.
    setSelectedVideoTextID(id);
    isEditingVideoText = true;
    editor.syncSelectedSegment();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The track and its keys

void VideoTextEditing::closeVideoTextGesture() {
    // Closes an open drag with one sync and leaves isEditingVideoText alone. It has to come before
    // updateVideoText, because commit skips its own sync while the drag flag is set.
    if (!isAdjustingVideoText)
        return;
    isAdjustingVideoText = false;
    model().syncSelectedSegment();
}

void VideoTextEditing::clearVideoTextTracking(const QUuid& id) {
    const VideoTextOverlay* found = find(id);
    if (!found)
        return;
    const VideoTextOverlay& text = *found;
    // With a valid track the text stays where it is drawn at the playhead: if its base centre is
    // at x 0.5 but the track shows it at 0.7, then 0.7 is stored. Otherwise the base centre
    // remains.
    QPointF kept(text.centerX, text.centerY);
    if (state.validIDs.contains(id))
        if (const std::optional<QPointF> drawn =
                text.projectedCenter(model().currentTime.get(), false))
            kept = *drawn;
    // A separate text, so the stored one that found points to can be replaced by the update.
    const VideoTextOverlay plain = untracked(text, kept);
    videoTextTrackingNotice = std::nullopt;
    updateVideoText(plain);
}

void VideoTextEditing::selectVideoTextTrackingKey(const QUuid& id, const QUuid& keyID) {
    EditorViewModel& editor = model();
    const VideoTextOverlay* text = editor.isBusy() ? nullptr : find(id);
    if (!text)
        return;
    const auto& keys = text->trackingKeys.vector();
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const TextTrackingKey& k) { return k.id == keyID; });
    if (key == keys.end())
        return;
    // Copied out, because the key belongs to the stored list and the calls below go into the
    // model.
    const double time = key->time;
    closeVideoTextGesture();
    setSelectedVideoTextID(id);
    isEditingVideoText = true;
    editor.showInspectorSection(InspectorSection::text);
    editor.transport().scrub(time);
}

void VideoTextEditing::removeVideoTextTrackingKey(const QUuid& id, const QUuid& keyID) {
    const VideoTextOverlay* text = model().isBusy() ? nullptr : find(id);
    if (!text || std::none_of(text->trackingKeys.begin(), text->trackingKeys.end(),
                              [&](const TextTrackingKey& k) { return k.id == keyID; }))
        return;
    // The edited text is made while the pointer from find is still fresh, before the gesture is
    // closed.
    const VideoTextOverlay edited = removingTrackingKey(*text, keyID);
    closeVideoTextGesture();
    updateVideoText(edited);
}

void VideoTextEditing::clearVideoTextTrackingKeys(const QUuid& id) {
    const VideoTextOverlay* text = model().isBusy() ? nullptr : find(id);
    if (!text || text->trackingKeys.empty())
        return;
    VideoTextOverlay edited = *text;
    // Just the keys go. The box is unchanged, so commit does not take this for a new object, and
    // the samples and projection stay.
    edited.trackingKeys = {};
    closeVideoTextGesture();
    updateVideoText(edited);
}

} // namespace morvane

/*
 * Edits the speed effects of the current selection and keeps a retimed preview in step with them.
 * A command changes a copy of the list, records the edit, stores the copy and asks the transport
 * for a new preview; within a gesture one recorded step and one preview at the end cover every
 * update. routeVideoAudioPreview, which the constructor hands to playback, chooses between the
 * retimed preview and the plain audio one. The preparation runs as a job in a slot shared with the
 * audio preview, and its result is installed only if a request built again from the document still
 * equals the one it started from.
 */
#include "speed/editing/VideoSpeedEditing.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "core/InspectorSection.h"
#include "core/MorvaneError.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "platform/av/Player.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

using SelectionKind = TimelineSelection::Kind;

// addSpeedEffect tests this cap up front; it equals the limit documented for
// VideoSpeedEffect::valid, so the two have to change together.
constexpr std::size_t maximumEffects = 128;
// Seconds. A new effect comes out shorter when the out point or the next enabled effect lies
// closer.
constexpr double newEffectLength = 5;

const auto& speedEntry() {
    return FeatureTable::entry<VideoSpeedEffect>();
}

// Half-open, so where two effects touch at t only the later one contains it. Whether the effect is
// enabled is left to the caller.
bool contains(const VideoSpeedEffect& effect, double t) {
    return effect.start <= t && t < effect.end;
}

} // namespace

VideoSpeedEditing::VideoSpeedEditing(EditorContext& context, VideoAudioEditing& addedAudio)
    : preparation(VideoSpeedPreparation::prepare),
      isAdjustingSpeed(&context.notifications, Topic::selection, false), context(context),
      audio(addedAudio) {
    // The name is how an open gesture is found in the activity's list; isHeldBack looks up the
    // other gestures by such names.
    context.activity.add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingSpeed"),
                         [this] { return isAdjustingSpeed.get(); },
                         {.blocksUpdate = true, .unsettlesPreview = false});
    // Several events may close the same gesture. That is harmless, because endSpeedAdjustment
    // returns at once when none is open.
    context.activity.addAdjustmentEnd([this] { endSpeedAdjustment(); });
    context.activity.setSelectionEnd(SelectionKind::speed, [this] { endSpeedAdjustment(); });
    EditorViewModel& editor = model();
    // Every store of the list, by a command or by a whole-selection load, marks the document
    // dirty when the list changed.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords& previous) {
        if (key == speedEntry().key && speedEntry().fragment(previous) != selectionSpeedEffects())
            model().markDirty();
    });
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::speed)
            endSpeedAdjustment();
    });
    editor.baseTrack().setRemoval(SelectionKind::speed, [this](const QUuid& id) {
        removeSpeedEffect(id);
        return true;
    });
    editor.playback().setSpeedPlayback([this] { return routeVideoAudioPreview(); });
    // Playback gets the clock of the installed preview, not the one speedClock derives from the
    // list: the two can differ while a preparation runs.
    editor.playback().setSpeedClockSource([this] { return installedSpeedClock(); });
    // The audio progress stays hidden while the running audio job is this preview's.
    audio.isPreparingSpeedPreview = [this] { return isPreparingSpeedPreview(); };
}

// The components go in the order they were made, the added audio and the transport before this
// one: nothing of theirs is touched here.
VideoSpeedEditing::~VideoSpeedEditing() = default;

EditorViewModel& VideoSpeedEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Derived state

const CowVector<VideoSpeedEffect>& VideoSpeedEditing::selectionSpeedEffects() const {
    return model().selectionValue(speedEntry());
}

// Rebuilds the clock only when the duration or the list has changed. The reference points into the
// cache, so a later call that rebuilds, or clearDocument, ends its life; copy the clock to keep
// it.
const VideoSpeedClock& VideoSpeedEditing::speedClock() const {
    const double duration = model().duration();
    const CowVector<VideoSpeedEffect>& effects = selectionSpeedEffects();
    // The list compares its shared storage first: an unchanged list costs one pointer test.
    if (!clockCache || clockCache->duration != duration || clockCache->effects != effects)
        clockCache.emplace(duration, effects, VideoSpeedClock(duration, effects.vector()));
    return clockCache->clock;
}

// The length of the selection after speed changes: with in 0, out 10 and a steady rate of 2 over
// [2, 6) it is 2 + 2 + 4 = 8 s.
double VideoSpeedEditing::selectedOutputDuration() const {
    const EditorViewModel& editor = model();
    const VideoSpeedClock::Interval range =
        speedClock().outputRange(editor.inPoint, editor.outPoint);
    return range.end - range.start;
}

std::optional<QUuid> VideoSpeedEditing::selectedSpeedEffectID() const {
    return model().selectedTimelineID(SelectionKind::speed);
}

void VideoSpeedEditing::setSelectedSpeedEffectID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(id, SelectionKind::speed);
}

std::optional<VideoSpeedEffect> VideoSpeedEditing::selectedSpeedEffect() const {
    const std::optional<QUuid> id = selectedSpeedEffectID();
    if (!id)
        return std::nullopt;
    // A selected id that is no longer in the list gives no value.
    if (const VideoSpeedEffect* effect = find(*id))
        return *effect;
    return std::nullopt;
}

// The pointer goes into the stored list, so it must not be kept across anything that may store
// another list.
const VideoSpeedEffect* VideoSpeedEditing::find(const QUuid& id) const {
    const CowVector<VideoSpeedEffect>& list = selectionSpeedEffects();
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const VideoSpeedEffect& effect) { return effect.id == id; });
    return found == list.end() ? nullptr : &*found;
}

// Neither validates nor records an edit: callers do both before they get here.
void VideoSpeedEditing::store(CowVector<VideoSpeedEffect> list) {
    model().storeSelectionValue(speedEntry(), std::move(list));
}

// ---------------------------------------------------------------------------------------------
// Commands

void VideoSpeedEditing::addSpeedEffect(std::optional<double> at, double rate) {
    // The duration test is written as a negation so that a duration that is not a number is
    // refused as well.
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value() || !(editor.duration() > 0) ||
        selectionSpeedEffects().size() >= maximumEffects)
        return;
    // Comes before the in point, the playhead and the list are read, so that whatever it settles
    // is already in the values used below.
    editor.finishTimelineAdjustments(true);
    const double in = editor.inPoint;
    // Leaves at least one frame before the out point: with out 10 and a frame of 0.04 s the latest
    // start is 9.96. A selection shorter than a frame falls back to its in point.
    const double latest = std::max(in, editor.outPoint - editor.frameDuration());
    const double t = std::min(std::max(in, at.value_or(editor.currentTime.get())), latest);

    const CowVector<VideoSpeedEffect>& list = selectionSpeedEffects();
    // The new effect may run up to the next enabled one. At t = 3 with an enabled effect starting
    // at 6, the end is min(8, 6) = 6; disabled effects set no limit, as they may be overlapped.
    double next = editor.outPoint;
    for (const VideoSpeedEffect& effect : list)
        if (effect.enabled && effect.start > t)
            next = std::min(next, effect.start);
    // Where an enabled effect already runs, that one is selected: a disabled effect under it
    // is not what the user meant.
    const auto covering = std::find_if(list.begin(), list.end(), [&](const VideoSpeedEffect& e) {
        return e.enabled && contains(e, t);
    });
    if (covering != list.end()) {
        selectSpeedEffect(covering->id);
        return;
    }

    VideoSpeedEffect effect;
    effect.start = t;
    effect.end = std::min(t + newEffectLength, next);
    effect.rate = rate;
    // Tested before recordEdit, so a refused effect leaves no step behind.
    if (!effect.isValid())
        return;
    // Recorded before the store, while the document still holds the list without the new effect.
    editor.recordEdit();
    CowVector<VideoSpeedEffect> changed = list;
    changed.push_back(effect);
    store(std::move(changed));
    // Selected after the store, because only then can find resolve the id.
    setSelectedSpeedEffectID(effect.id);
    editor.showInspectorSection(InspectorSection::speed);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// Changes the selection and perhaps the playhead, but not the list, so no edit is recorded.
void VideoSpeedEditing::selectSpeedEffect(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    // A gesture belongs to the effect selected so far, so it is closed before the selection moves
    // on.
    endSpeedAdjustment();
    setSelectedSpeedEffectID(id);
    editor.showInspectorSection(InspectorSection::speed);
    // Looked up again, since the calls above may have replaced the list the first look-up pointed
    // into.
    const VideoSpeedEffect* effect = find(id);
    // A disabled effect is not active at any time, so selecting one moves the playhead to its
    // start even from inside its interval.
    if (!effect->isActive(editor.currentTime))
        editor.transport().scrub(effect->start);
}

// Replaces the stored effect that has the same id. An invalid, unknown or unchanged effect is
// ignored without recording anything.
void VideoSpeedEditing::updateSpeedEffect(const VideoSpeedEffect& effect) {
    EditorViewModel& editor = model();
    const VideoSpeedEffect* stored = find(effect.id);
    if (editor.isBusy() || !effect.isValid() || !stored || *stored == effect)
        return;
    CowVector<VideoSpeedEffect> changed = selectionSpeedEffects();
    // The edit is made on a copy, so the stored list is untouched until store.
    std::vector<VideoSpeedEffect>& items = changed.mutate();
    *std::find_if(items.begin(), items.end(),
                  [&](const VideoSpeedEffect& each) { return each.id == effect.id; }) = effect;
    // One valid effect can still break the list by overlapping an enabled neighbour; the copy is
    // then dropped and the document stays as it was.
    if (!VideoSpeedEffect::valid(items, false))
        return;
    // In a gesture the step recorded by beginSpeedAdjustment covers every update, so a long drag
    // is still a single step.
    const bool gesture = isAdjustingSpeed;
    if (!gesture) {
        editor.finishTimelineAdjustments(true);
        editor.recordEdit();
    }
    store(std::move(changed));
    setSelectedSpeedEffectID(effect.id);
    editor.syncSelectedSegment();
    // During a gesture the preview is rebuilt once, when it ends.
    if (!gesture)
        editor.transport().prepareVideoAudioPreview();
}

// Moves or resizes an effect to [a, b], held between its enabled neighbours and within 0 and the
// duration. The limits come from the stored position, so the effect cannot jump over a neighbour.
// The result goes through updateSpeedEffect, which checks and stores it.
void VideoSpeedEditing::retimeSpeedEffect(const QUuid& id, double a, double b) {
    const VideoSpeedEffect* found = find(id);
    if (!found || !std::isfinite(a) || !std::isfinite(b))
        return;
    VideoSpeedEffect effect = *found;
    double previousEnd = 0;
    double nextStart = model().duration();
    for (const VideoSpeedEffect& other : selectionSpeedEffects()) {
        // Disabled effects do not block, in line with the overlap rule. An enabled effect that
        // overlaps this one, which is possible while this one is disabled, limits neither side.
        if (other.id == id || !other.enabled)
            continue;
        if (other.end <= effect.start)
            previousEnd = std::max(previousEnd, other.end);
        if (other.start >= effect.end)
            nextStart = std::min(nextStart, other.start);
    }
    const double frame = model().frameDuration();
    const double length = effect.duration();
    // An unchanged length means a move; the tolerance absorbs rounding in b − a.
    if (std::abs((b - a) - length) < 1e-6) {
        // A move keeps the length and stops against the neighbours; a gap shorter than the
        // effect takes it at its left edge, shortened by the right neighbour.
        const double d = std::max(length, frame);
        // Between neighbours at 4 and 10, a length of 3 asked to start at 8.5 gets min(7, 8.5) = 7
        // and ends at 10. In a gap from 4 to 6 it gets min(4, …) = 4 and is cut to end at 6.
        const double start =
            std::min(std::max(previousEnd, nextStart - d), std::max(a, previousEnd));
        effect.start = start;
        effect.end = std::min(start + d, nextStart);
    } else {
        // Keeps at least one frame between the edges where the neighbours leave room. For [4, 8]
        // with a frame of 0.04, a left edge dragged to 9 stops at 7.96, and a right edge dragged
        // to 3 stops at 4.04.
        const double start = std::max(previousEnd, std::min(effect.end - frame, a));
        effect.start = start;
        effect.end = std::min(std::max(b, start + frame), nextStart);
    }
    // An explicit envelope describes the old interval; without it the ramps are laid out over the
    // new [start, end).
    effect.envelopeStart.reset();
    effect.envelopeEnd.reset();
    updateSpeedEffect(effect);
}

void VideoSpeedEditing::removeSpeedEffect(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    // Closed first, so that an open gesture settles its own step before the removal records
    // another.
    endSpeedAdjustment();
    editor.recordEdit();
    CowVector<VideoSpeedEffect> changed = selectionSpeedEffects();
    std::erase_if(changed.mutate(), [&](const VideoSpeedEffect& each) { return each.id == id; });
    store(std::move(changed));
    // The selection is cleared only when it named the removed effect; another selected effect
    // stays selected.
    if (selectedSpeedEffectID() == id)
        setSelectedSpeedEffectID(std::nullopt);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// Opens a gesture: until endSpeedAdjustment, updates neither record steps nor rebuild the preview.
// A second call while one is open does nothing, so the first baseline stands.
void VideoSpeedEditing::beginSpeedAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || isAdjustingSpeed)
        return;
    editor.finishTimelineAdjustments(true);
    // The baseline is the list before the first update; endSpeedAdjustment compares with it to
    // tell whether anything changed.
    Adjustment opened{.baseline = selectionSpeedEffects()};
    opened.recorded = editor.recordEdit();
    adjustment = std::move(opened);
    // Raised once the baseline is in place, since checkInvariants expects the flag and the
    // baseline to go together.
    isAdjustingSpeed = true;
    editor.transport().pauseTransport(false);
}

void VideoSpeedEditing::endSpeedAdjustment() {
    if (!isAdjustingSpeed)
        return;
    EditorViewModel& editor = model();
    // Lowered before the preview is asked for below, because isHeldBack refuses a preparation
    // while it is set.
    isAdjustingSpeed = false;
    std::optional<Adjustment> closed = std::exchange(adjustment, std::nullopt);
    // A gesture that changed nothing takes back exactly the step it recorded, and only that.
    if (closed && closed->baseline == selectionSpeedEffects())
        editor.retractEdit(std::move(closed->recorded));
    editor.syncSelectedSegment();
    if (!editor.suppressesIntermediateTimelinePreview())
        editor.transport().prepareVideoAudioPreview();
}

// ---------------------------------------------------------------------------------------------
// Document life

void VideoSpeedEditing::clearDocument() {
    // Drops an open gesture without ending it: no step is retracted and no preview is requested
    // for a document that is going away.
    adjustment.reset();
    isAdjustingSpeed = false;
    clockCache.reset();
    // The audio preview's own clearing stops the job in the shared slot.
    preview = PreviewState();
}

// Describes each broken rule in words; an empty list means that both hold.
QStringList VideoSpeedEditing::checkInvariants() const {
    QStringList broken;
    if (!VideoSpeedEffect::valid(selectionSpeedEffects().vector(), false))
        broken << QStringLiteral("the selection's speed effects are valid and do not overlap");
    if (isAdjustingSpeed.get() != adjustment.has_value())
        broken << QStringLiteral("a speed gesture keeps its baseline while it is open");
    return broken;
}

// ---------------------------------------------------------------------------------------------
// The retimed preview

namespace {

// One slot for both kinds of preview, so that starting either replaces the other's job.
const QString& previewJobSlot() {
    return VideoAudioPreviewPreparation::jobSlot;
}

} // namespace

// Disabled effects do not count: a list with only those leaves the preview to the audio side.
bool VideoSpeedEditing::hasSpeedEffects() const {
    const CowVector<VideoSpeedEffect>& list = selectionSpeedEffects();
    return std::any_of(list.begin(), list.end(),
                       [](const VideoSpeedEffect& effect) { return effect.enabled; });
}

// True means the retimed preview has taken charge, even if prepareSpeedPreview held back or had
// nothing new to do; false leaves the preview to the caller.
bool VideoSpeedEditing::routeVideoAudioPreview() {
    if (hasSpeedEffects()) {
        prepareSpeedPreview();
        return true;
    }
    if (preview.signature) {
        // The last effect went: the plain item stands in until the audio preview is ready.
        EditorViewModel& editor = model();
        PlaybackEditing& playback = editor.playback();
        // Read before dropSpeedPreview, which clears the clock and the signature and would make
        // the answer false.
        const bool showsRetimed = installedSpeedClock().has_value();
        dropSpeedPreview(false);
        audio.preview().dropSpeedPreview();
        if (showsRetimed && playback.basePlayerVideoURL())
            playback.installPlayerItem(playback.makePlayerItem(*playback.basePlayerVideoURL()),
                                       false);
    }
    return false;
}

std::optional<QUuid> VideoSpeedEditing::videoAudioJob() const {
    if (const std::optional<JobHandle> job = context.jobs.job(previewJobSlot()))
        return job->id;
    return std::nullopt;
}

// The preparing flag serves both kinds of preview, so the job ids tell whose job is running.
bool VideoSpeedEditing::isPreparingSpeedPreview() const {
    return model().isPreparingVideoAudio && preview.job && videoAudioJob() == preview.job;
}

// The clock counts only while the player holds the item made for it. With any other item on the
// player, times must not be mapped through it.
std::optional<VideoSpeedClock> VideoSpeedEditing::installedSpeedClock() const {
    const std::shared_ptr<av::PlayerItem>& current = context.player.currentItem();
    if (!preview.signature || !preview.clock || !current ||
        current != model().playback().videoAudioPreview().videoAudioPreviewItem())
        return std::nullopt;
    return preview.clock;
}

// The playhead is kept in time before speed changes, while the retimed item runs in output time:
// with a steady rate of 2 over [2, 6), playhead 6 is item time 4.
double VideoSpeedEditing::previewCompositionTime() const {
    const double time = model().currentTime;
    if (const std::optional<VideoSpeedClock> clock = installedSpeedClock())
        return clock->outputTime(time);
    return time;
}

std::shared_ptr<av::PlayerItem> VideoSpeedEditing::speedPreviewSurfaceReplacement() const {
    return model().playback().previewSurfaceReplacement();
}

// Describes the preparation from the current document. runPreparation calls it again after the job
// to see whether anything has changed, so the result must depend on document state alone. Throws
// when there is no source or no media information.
VideoSpeedPreparation::Request VideoSpeedEditing::speedRequest(std::optional<ClipSegment> segment,
                                                               std::optional<QUrl> base) const {
    const EditorViewModel& editor = model();
    const std::optional<QString>& source = editor.sourceURL.get();
    const std::optional<MediaInfo>& info = editor.mediaInfo.get();
    if (!source || !info)
        throw MorvaneError(MorvaneError::Case::videoNotPlayable);
    ClipSegment clip;
    if (segment) {
        clip = std::move(*segment);
    } else {
        clip = editor.exporting().selectionExportSegment();
        // Without a selected segment the id falls back to selectionIdentity, so the id still says
        // what the clip stands for when install compares two requests.
        clip.id = editor.selectedSegmentID->value_or(selectionIdentity);
    }
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    const double baseDuration =
        timeline && !timeline->isIdentity() ? timeline->duration() : info->duration;
    double mediaEnd = 0;
    for (const VideoMediaOverlay& overlay : clip.videoMedia)
        if (overlay.enabled)
            mediaEnd = std::max(mediaEnd, overlay.end);
    // The longest of the three: a base of 10, a clip end of 8 and an enabled overlay ending at 12
    // give 12. A disabled overlay does not extend it.
    const double duration = std::max({baseDuration, clip.end, mediaEnd});
    if (!base) {
        if (const std::optional<QString>& played = editor.playback().basePlayerVideoURL())
            base = QUrl::fromLocalFile(*played);
    }
    std::optional<std::int64_t> stream;
    if (const std::optional<int>& index = editor.selectedAudioStreamIndex.get())
        stream = *index;
    return VideoSpeedPreparation::Request::make(QUrl::fromLocalFile(*source), std::move(base),
                                                timeline, duration, stream, info->width,
                                                info->height, std::move(clip));
}

// Tells whether a preparation would be premature because a gesture is open or a load, an export or
// another preview is under way. The caller simply returns, so the preview has to be requested
// again afterwards, as endSpeedAdjustment does.
bool VideoSpeedEditing::isHeldBack() const {
    const EditorViewModel& editor = model();
    const QStringList gestures = context.activity.active(EditorActivity::Kind::gesture);
    return editor.suppressesIntermediateTimelinePreview() || isAdjustingSpeed ||
           gestures.contains(QStringLiteral("isAdjustingBaseTimeline")) ||
           gestures.contains(QStringLiteral("isAdjustingVideoAudio")) ||
           gestures.contains(QStringLiteral("isAdjustingVideoMedia")) || editor.isLoadingVideo ||
           editor.isExporting || editor.playback().isPreparingPreview;
}

// Starts a preparation unless it is held back, a tool is missing, no request can be built or the
// player already shows the result of the same request.
void VideoSpeedEditing::prepareSpeedPreview() {
    EditorViewModel& editor = model();
    if (isHeldBack())
        return;
    const MediaTools tools = editor.tools;
    if (!tools.ffmpeg || !tools.ffprobe)
        return;
    std::optional<VideoSpeedPreparation::Request> request;
    try {
        request = speedRequest();
    } catch (const std::exception& error) {
        audio.showVideoAudioNotice(describeError(error));
        return;
    }
    PlaybackEditing& playback = editor.playback();
    const std::shared_ptr<av::PlayerItem>& current = context.player.currentItem();
    // Both tests are needed: an equal request is no reason to stop when the player has since been
    // given another item.
    if (preview.request == request &&
        current == playback.videoAudioPreview().videoAudioPreviewItem())
        return;

    // Starting in the audio preview's slot cancels whatever preparation runs there.
    context.jobs.cancel(previewJobSlot());
    // The new job owns this flag from here on; runPreparation lowers it only while that job still
    // holds the slot.
    editor.storePreparingVideoAudio(true);
    playback.pauseTransport(false);
    playback.stopReversePlayback();
    playback.endShuttle();
    editor.reportProgress(0);
    editor.reportOperation(preparingText);
    audio.showVideoAudioNotice(std::nullopt);

    // The load and the segment are noted now and compared when the job finishes, so a result made
    // for another load or segment is not installed.
    const QUuid load = editor.loadIdentifier();
    const std::optional<QUuid> segment = editor.selectedSegmentID.get();
    const std::vector<QUrl> retaining = preview.cacheURLs;
    const JobHandle started = context.jobs.start(
        previewJobSlot(),
        [this, request = std::move(*request), ffmpeg = *tools.ffmpeg, ffprobe = *tools.ffprobe,
         retaining, load, segment](CancellationTokenPtr token) {
            // The body starts inside start(): the slot already names this job.
            preview.job = videoAudioJob();
            // The lambda is no coroutine itself, and runPreparation takes its arguments by value,
            // so they live in the coroutine frame even after the captures are gone.
            return runPreparation(request, ffmpeg, ffprobe, retaining, load, segment,
                                  std::move(token));
        });
    (void)started;
}

QCoro::Task<void> VideoSpeedEditing::runPreparation(VideoSpeedPreparation::Request request,
                                                    QString ffmpeg, QString ffprobe,
                                                    std::vector<QUrl> retaining, QUuid load,
                                                    std::optional<QUuid> segment,
                                                    CancellationTokenPtr token) {
    // Used after the wait only once self has been tested, because the editor may be destroyed in
    // the meantime.
    EditorViewModel& editor = model();
    const QPointer<EditorViewModel> self(&editor);
    const std::optional<QUuid> job = videoAudioJob();
    // Tests self first, so nothing is reached through this once the editor is gone. A job is
    // current as long as the slot still holds its id.
    const auto isCurrent = [this, self, job] { return self && job && videoAudioJob() == job; };
    // The callback itself only posts; the job slot and the progress are touched on the GUI thread.
    std::function<void(double)> onProgress = [self, isCurrent](double value) {
        postToGuiThread(self, [self, isCurrent, value] {
            // The bar never moves back, and a superseded job moves it no more.
            if (isCurrent())
                self->raiseProgress(value);
        });
    };
    std::optional<VideoSpeedPreparation::Prepared> prepared;
    std::optional<QString> failure;
    // A cancellation leaves both prepared and failure empty, so neither branch below runs. It is
    // caught ahead of the general handler so that it is not reported as a failure.
    try {
        QCoro::Task<VideoSpeedPreparation::Prepared> preparing = preparation(
            request, ffmpeg, ffprobe, std::move(retaining), std::move(onProgress), token);
        prepared = co_await std::move(preparing);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (!self)
        co_return;
    if (failure && isCurrent()) {
        // The retimed item is removed as well, so the player does not go on showing a result that
        // no longer matches the effects.
        dropSpeedPreview(true);
        audio.showVideoAudioNotice(*failure);
        editor.playback().setPreviewFailed(true);
    } else if (prepared && !token->isCancelled() && isCurrent() &&
               editor.loadIdentifier() == load && editor.selectedSegmentID.get() == segment) {
        // If the request can no longer be built, again stays empty and the result is dropped just
        // as for a differing request.
        std::optional<VideoSpeedPreparation::Request> again;
        try {
            again = speedRequest();
        } catch (const std::exception&) {
        }
        // An edit while the job ran makes the request built now differ: the result is dropped.
        if (again && *again == request)
            install(std::move(*prepared));
    }
    // The end step: a superseded job leaves the flags to its successor.
    if (isCurrent()) {
        preview.job.reset();
        editor.storePreparingVideoAudio(false);
    }
}

// Makes a finished preparation the current preview: first the state kept here, then the audio
// preview's share, then the player's item.
void VideoSpeedEditing::install(VideoSpeedPreparation::Prepared prepared) {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    const VideoSpeedPreparation::Request& request = prepared.request;
    // Only speed settings differ when the material is the same: the picture stays on screen
    // while the item is swapped under it.
    const bool keep = installedSpeedClock().has_value() && preview.request &&
                      preview.request->source == request.source &&
                      preview.request->base == request.base &&
                      preview.request->timeline == request.timeline &&
                      preview.request->clip.id == request.clip.id &&
                      preview.request->revisions == request.revisions;
    const std::shared_ptr<av::PlayerItem> item = playback.compositionItem(prepared.media.asset);
    // These assignments overwrite what keep was worked out from, so that comparison has to stay
    // above them.
    preview.request = request;
    preview.signature = request.signature();
    // Copied here, because the mix in prepared is moved into the audio preview below.
    preview.audioMix = prepared.audioMix;
    preview.clock = prepared.clock;
    preview.cacheURLs = prepared.cacheURLs;
    preview.primaryWaveformURL = prepared.primaryWaveformURL;
    std::optional<int> stream;
    // The value was widened from an int in speedRequest, so it fits when narrowed again.
    if (request.audioStream)
        stream = int(*request.audioStream);
    // The audio preview must hold this same item, since installedSpeedClock compares it with the
    // player's. Only media and audioMix are moved out, so request can still be read.
    audio.preview().adoptSpeedPreview(
        item, std::move(prepared.media), std::move(prepared.audioMix),
        {request.base.toLocalFile(), request.duration, stream, request.timeline},
        request.clip.videoMedia);
    playback.installPlayerItem(item, keep);
    editor.reportProgress(1);
    editor.reportOperation(readyText);
}

// Forgets the retimed state, after which installedSpeedClock gives no value. Without removingItem
// the player keeps its item, for a caller that puts in another. cacheURLs stays, so the next
// preparation can still be given those files to retain.
void VideoSpeedEditing::dropSpeedPreview(bool removingItem) {
    preview.request.reset();
    preview.signature.reset();
    preview.audioMix.reset();
    preview.clock.reset();
    if (!removingItem)
        return;
    audio.preview().dropSpeedPreview();
    model().playback().installPlayerItem(nullptr, false);
}

} // namespace morvane

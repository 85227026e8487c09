/*
 * Puts added audio clips and the primary soundtrack's ducking under the user's editing: selecting,
 * moving, importing, replacing, removing and muting. A parameter edit is made on a copy, checked,
 * recorded for undo, stored in the selection's values and pushed to the live mixer; then the
 * selected segment is synced and the preview prepared again. While isAdjustingVideoAudio is set,
 * those last two steps wait until the gesture closes. Importing runs as a job whose identity is
 * kept in state.importJob, so a late result can be told from the current one. The constructor ties
 * the preparation, waveform and ducking plot helpers together through callbacks.
 */
#include "audio/editing/VideoAudioEditing.h"

#include "audio/VideoAudioDuckingTimeline.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixRoute.h"
#include "audio/editing/VideoAudioClipEdit.h"
#include "audio/editing/VideoAudioClipWaveforms.h"
#include "audio/editing/VideoAudioDuckingPlotEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "audio/editing/VideoAudioSidechainRules.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorInsertionAction.h"
#include "editor/EditorViewModel.h"
#include "media/render/VideoMediaExport.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// Clip ends may pass the timeline by this much (a rounding of the 48 kHz clock).
constexpr double endSlack = 0.001;
// Applies to imports that add a clip: with 127 stored clips one more is accepted, with 128 it is
// refused. Replacing a clip's file stays possible at the limit because the list does not grow.
constexpr std::size_t clipLimit = 128;

const QString primaryName = QStringLiteral("Основная дорожка · скринкаст + вебкамера");

// Shared by adding and replacing, which differ only in title and button text. The second filter
// lets any file through, so the extension proves nothing: whether the file is usable is decided by
// the inspection with ffprobe.
EditorDialogs::FilePanel audioPanel(const QString& title, const QString& button) {
    return {title,
            button,
            {QStringLiteral("Аудио (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.opus *.aiff *.caf "
                            "*.wma)"),
             QStringLiteral("Все файлы (*)")}};
}

} // namespace

// The observable members come first because they need nothing but the notifications; the body then
// registers activities, hooks and commands. The lambdas capture this, so they rely on the object
// staying at its address.
VideoAudioEditing::VideoAudioEditing(EditorContext& editorContext)
    : isImportingVideoAudio(&editorContext.notifications, Topic::jobs, false),
      isAdjustingVideoAudio(&editorContext.notifications, Topic::selection, false),
      videoAudioNotice(&editorContext.notifications, Topic::jobs),
      videoAudioWaveforms(&editorContext.notifications, Topic::jobs),
      videoAudioDuckingPlots(&editorContext.notifications, Topic::jobs), context(editorContext) {
    prepareVideoAudioPreview = [this] { model().transport().prepareVideoAudioPreview(); };
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isImportingVideoAudio"),
                         [this] { return isImportingVideoAudio.get(); });
    context.activity.add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingVideoAudio"),
                         [this] { return isAdjustingVideoAudio.get(); },
                         {.blocksUpdate = true, .unsettlesPreview = true});
    // A gesture can be ended from outside in two ways, by a general end of adjustments and through
    // the audio selection. Both lead to the same method, which does nothing when no gesture is
    // open, so being called twice is harmless.
    context.activity.addAdjustmentEnd([this] { endVideoAudioAdjustment(); });
    context.activity.setSelectionEnd(Kind::audio, [this] { endVideoAudioAdjustment(); });
    // Runs for any stored selection value, so the key is compared first: storing the clip list
    // rechecks the source files, while storing the primary ducking does not touch the disk.
    model().selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        if (key == FeatureTable::entry<VideoAudioClip>().key)
            refreshVideoAudioSourceStatus();
    });
    model().savedFragmentMediaChanged.add([this] { refreshVideoAudioSourceStatus(); });
    // All three helpers are created before the callbacks below are set, because those callbacks
    // dereference plots and waveforms without a null test.
    preparation = std::make_unique<VideoAudioPreviewPreparation>(context, *this);
    waveforms = std::make_unique<VideoAudioClipWaveforms>(context, *this);
    plots = std::make_unique<VideoAudioDuckingPlotEditing>(context, *this);
    preparation->previewChanged = [this] { plots->refreshVideoAudioDuckingPlot(); };
    preparation->materialsPublished = [this](const VideoAudioRealtimeMaterials& materials) {
        waveforms->prepareVideoAudioWaveforms(materials);
    };
    // Plots and waveforms both derive from the realtime state of the preparation, so they are
    // dropped together when it is reset.
    preparation->realtimeReset = [this] {
        plots->resetVideoAudioDuckingPlot();
        waveforms->reset();
    };
    context.commands.setOriginalAudioMuted = [this](bool muted) { setOriginalAudioMuted(muted); };
    // Passes on the time of the insertion; it reaches VideoAudioClipEdit::placement, which also
    // gets the playhead and the in and out points.
    context.commands.insertions[EditorInsertionAction::audio] = [this](double time) {
        importVideoAudio(time);
    };
    // The Delete key on a selected clip (the primary soundtrack's row is refused before): a
    // gesture on the clip ends first.
    model().baseTrack().setRemoval(Kind::audio, [this](const QUuid& id) {
        endVideoAudioAdjustment();
        removeVideoAudio(id);
        return true;
    });
}

// Defined here, where the headers of the helper classes are included: destroying a std::unique_ptr
// needs the complete type.
VideoAudioEditing::~VideoAudioEditing() = default;

// ---------------------------------------------------------------------------------------------
// Derived state

std::optional<QUuid> VideoAudioEditing::selectedVideoAudioID() const {
    return model().selectedTimelineID(Kind::audio);
}

void VideoAudioEditing::setSelectedVideoAudioID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(id, Kind::audio);
}

// Builds a clip on the fly so that the primary soundtrack's row can be handled like an added clip.
// It is not part of the stored list; of an edited copy, commitPrimaryDucking takes over only the
// ducking, so changes to its name or range are lost.
std::optional<VideoAudioClip> VideoAudioEditing::primaryAudioControlClip() const {
    const EditorViewModel& editor = model();
    const double duration = editor.duration();
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!editor.sourceURL->has_value() || !(duration > 0))
        return std::nullopt;
    VideoAudioClip clip;
    clip.id = VideoAudioClip::primaryMixID();
    clip.name = primaryName;
    clip.sourcePath = *editor.sourceURL.get();
    clip.sourceStreamIndex = editor.selectedAudioStreamIndex->value_or(0);
    clip.sourceDuration = duration;
    clip.end = duration;
    // With no ducking stored, the row shows default settings; reading them does not store them.
    clip.ducking = editor.selectionValue(FeatureTable::entry<VideoAudioDucking>())
                       .value_or(VideoAudioDucking{});
    return clip;
}

std::optional<VideoAudioClip> VideoAudioEditing::selectedVideoAudioClip() const {
    const std::optional<QUuid> id = selectedVideoAudioID();
    if (!id)
        return std::nullopt;
    return editableClip(*id);
}

// Importing counts first. Otherwise a running audio preparation shows progress unless it belongs
// to a speed preview; that hook is tested before the call because it may be unset, and calling an
// empty std::function throws.
bool VideoAudioEditing::showsAudioPreparationProgress() const {
    if (isImportingVideoAudio)
        return true;
    return model().isPreparingVideoAudio && !(isPreparingSpeedPreview && isPreparingSpeedPreview());
}

// The added clips come first, followed by overlays that can serve as side chains. Before materials
// have been prepared, the result holds the added clips alone.
std::vector<VideoAudioClip> VideoAudioEditing::videoAudioSidechainClips() const {
    std::vector<VideoAudioClip> clips =
        model().selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    // The sound of the inserted videos and webcam pieces that the prepared materials took as
    // side chains, read from the stream they were prepared from.
    const std::optional<VideoAudioRealtimeMaterials>& materials =
        preparation->videoAudioRealtimeMaterials();
    if (!materials)
        return clips;
    const std::vector<VideoAudioClip>& inputs = materials->referenceInputs;
    for (const VideoMediaOverlay& overlay :
         model().selectionValue(FeatureTable::entry<VideoMediaOverlay>())) {
        const auto input =
            std::find_if(inputs.begin(), inputs.end(),
                         [&](const VideoAudioClip& clip) { return clip.id == overlay.id; });
        // An overlay without a prepared input is left out, since the audio stream to read is known
        // only from that input. The clip itself is rebuilt from the present overlay, so it follows
        // edits made after the preparation.
        if (overlay.kind == VideoMediaKind::video && input != inputs.end())
            clips.push_back(VideoMediaExport::audioClip(overlay, input->sourceStreamIndex));
    }
    return clips;
}

std::vector<VideoAudioSidechainChoice>
VideoAudioEditing::videoAudioSidechainChoices(const VideoAudioClip& excluding) const {
    return VideoAudioSidechainRules::choices(excluding, videoAudioSidechainClips());
}

std::optional<QString>
VideoAudioEditing::videoAudioSidechainIssue(const VideoAudioClip& clip) const {
    const EditorViewModel& editor = model();
    return VideoAudioSidechainRules::issue(clip, videoAudioSidechainClips(), editor.audioTracks(),
                                           editor.selectedAudioTrack().has_value());
}

// The pointer reaches into the selection's stored list, so copy the clip or finish with the
// pointer before a new list is stored. The primary soundtrack's row is not in that list; use
// editableClip where it must be accepted too.
const VideoAudioClip* VideoAudioEditing::findClip(const QUuid& id) const {
    const CowVector<VideoAudioClip>& clips =
        model().selectionValue(FeatureTable::entry<VideoAudioClip>());
    const auto found = std::find_if(clips.begin(), clips.end(),
                                    [&](const VideoAudioClip& clip) { return clip.id == id; });
    return found == clips.end() ? nullptr : &*found;
}

// Returns a copy that the caller may change freely; nothing reaches the document until it is
// passed to updateVideoAudio.
std::optional<VideoAudioClip> VideoAudioEditing::editableClip(const QUuid& id) const {
    if (id == VideoAudioClip::primaryMixID())
        return primaryAudioControlClip();
    if (const VideoAudioClip* clip = findClip(id))
        return *clip;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Committing edits

void VideoAudioEditing::updateVideoAudio(const VideoAudioClip& clip) {
    if (clip.id == VideoAudioClip::primaryMixID())
        commitPrimaryDucking(clip);
    else
        commitClip(clip);
}

// Commits in a fixed order: refuse, record, store, mark dirty, then sound and preview. recordEdit
// must precede the store, or undo would capture the new state instead of the old one.
void VideoAudioEditing::commitPrimaryDucking(const VideoAudioClip& clip) {
    EditorViewModel& editor = model();
    const VideoAudioDucking ducking = VideoAudioDuckingTimeline::applyingParameters(
        clip.ducking, editor.selectionValue(FeatureTable::entry<VideoAudioDucking>()));
    // An equal value leaves without an undo step. If nothing is stored yet, an empty optional
    // differs from any ducking, so even default settings are stored as a change.
    if (editor.isBusy() || !ducking.isValidForPrimaryMix() ||
        editor.selectionValue(FeatureTable::entry<VideoAudioDucking>()) == ducking)
        return;
    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), ducking);
    editor.markDirty();
    updateLiveMixer();
    finishEdit();
}

void VideoAudioEditing::commitClip(const VideoAudioClip& clip) {
    EditorViewModel& editor = model();
    // The slack absorbs rounding at the end of the timeline: with a duration of 10 s, a clip
    // ending at 10.0005 passes and one ending at 10.002 is refused.
    if (editor.isBusy() || clip.end > editor.duration() + endSlack)
        return;
    std::vector<VideoAudioClip> clips =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const VideoAudioClip& stored) {
        return stored.id == clip.id;
    });
    // An id no longer in the list is ignored rather than added, and an unchanged clip costs no
    // undo step.
    if (found == clips.end() || *found == clip)
        return;
    *found = clip;
    // Checks the list as a whole, with the change already in it. Only the local copy has been
    // altered so far, so returning here leaves the document as it was.
    if (!VideoAudioClip::valid(clips))
        return;
    editor.recordEdit();
    storeClips(std::move(clips));
    editor.markDirty();
    updateLiveMixer();
    finishEdit();
}

void VideoAudioEditing::storeClips(std::vector<VideoAudioClip> clips) {
    model().storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                CowVector<VideoAudioClip>(std::move(clips)));
}

// Makes an edit audible without waiting for the next preparation. The local shared pointer keeps
// the mixer alive during the call, and nothing is sent when the prepared composite no longer fits
// the document.
void VideoAudioEditing::updateLiveMixer() {
    const std::shared_ptr<VideoAudioLiveMixer> mixer = preparation->liveMixer();
    if (!compositeContextMatches() || !mixer)
        return;
    // The answer does not matter: a mixer that cannot take the clips keeps its sound until the
    // preparation replaces it.
    mixer->update(preparation->videoAudioPlaybackClips(), model().currentTime);
}

// During a gesture, changes still reach the document and the mixer, but syncing the segment and
// preparing the preview are left to closeAdjustment, so a drag does not start a preparation at
// every step.
void VideoAudioEditing::finishEdit() {
    if (isAdjustingVideoAudio)
        return;
    model().syncSelectedSegment();
    prepareVideoAudioPreview();
}

// ---------------------------------------------------------------------------------------------
// Clip commands

void VideoAudioEditing::selectVideoAudio(const QUuid& id) {
    EditorViewModel& editor = model();
    const std::optional<VideoAudioClip> clip = editableClip(id);
    if (editor.isBusy() || !clip)
        return;
    // Closes any open gesture before the selection moves, so its last changes are synced while the
    // old clip is still selected.
    context.activity.endAdjustments();
    editor.showInspectorSection(InspectorSection::audio);
    setSelectedVideoAudioID(id);
    const double time = editor.currentTime;
    // The clip's range includes its start but not its end: for a clip from 2 to 5 s, a playhead at
    // 2 stays and one at 5 jumps to 2. A running transport is left alone.
    if (!editor.playback().isTransportRunning() && (time < clip->start || time >= clip->end))
        editor.transport().scrub(clip->start);
}

void VideoAudioEditing::renameVideoAudio(const QUuid& id, const QString& name) {
    const VideoAudioClip* clip = findClip(id);
    const std::optional<QString> cleaned = VideoAudioClipEdit::cleanName(name);
    if (!clip || !cleaned)
        return;
    // Works on a copy because commitClip finds changes by comparing with the stored clip. A name
    // that cleanName refuses leaves the old one in place.
    VideoAudioClip renamed = *clip;
    renamed.name = *cleaned;
    updateVideoAudio(renamed);
}

void VideoAudioEditing::removeVideoAudio(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !findClip(id))
        return;
    // The gesture has to close before recordEdit, since nothing is recorded while one is open; the
    // removal would otherwise share the gesture's undo step.
    if (isAdjustingVideoAudio)
        closeAdjustment();
    editor.recordEdit();
    std::vector<VideoAudioClip> clips =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    std::erase_if(clips, [&](const VideoAudioClip& clip) { return clip.id == id; });
    // Selection falls to the first remaining clip, or to none when the list is empty. Removing the
    // selected B from A, B, C selects A; removing an unselected clip leaves the selection alone.
    const std::optional<QUuid> next =
        clips.empty() ? std::nullopt : std::optional<QUuid>(clips.front().id);
    storeClips(std::move(clips));
    editor.markDirty();
    if (selectedVideoAudioID() == id)
        setSelectedVideoAudioID(next);
    editor.syncSelectedSegment();
    prepareVideoAudioPreview();
}

void VideoAudioEditing::showVideoAudioNotice(std::optional<QString> text) {
    videoAudioNotice = std::move(text);
}

void VideoAudioEditing::storeVideoAudioWaveforms(std::map<QString, VideoAudioWaveform> waveforms) {
    videoAudioWaveforms = std::move(waveforms);
}

void VideoAudioEditing::storeVideoAudioDuckingPlots(std::map<QUuid, VideoAudioDuckingPlot> plots) {
    videoAudioDuckingPlots = std::move(plots);
}

// A second call during an open gesture is ignored, so it adds no further undo step. Pair it with
// endVideoAudioAdjustment, or the segment sync and preview stay postponed.
void VideoAudioEditing::beginVideoAudioAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || isAdjustingVideoAudio)
        return;
    // The one undo step of the whole gesture: nothing is recorded while it is open.
    editor.recordEdit();
    isAdjustingVideoAudio = true;
    editor.showInspectorSection(InspectorSection::audio);
}

void VideoAudioEditing::endVideoAudioAdjustment() {
    if (isAdjustingVideoAudio)
        closeAdjustment();
}

// Catches up on what finishEdit skipped during the gesture. It does so even if the gesture changed
// nothing, because no record of changes is kept here.
void VideoAudioEditing::closeAdjustment() {
    isAdjustingVideoAudio = false;
    model().syncSelectedSegment();
    prepareVideoAudioPreview();
}

// Has no busy check of its own; commitClip makes it. VideoAudioClipEdit::ranged works out the new
// clip from the timeline and frame durations, and an empty result means no edit.
void VideoAudioEditing::setVideoAudioRange(const QUuid& id, double start, double end) {
    const VideoAudioClip* clip = findClip(id);
    if (!clip)
        return;
    const EditorViewModel& editor = model();
    if (const std::optional<VideoAudioClip> changed = VideoAudioClipEdit::ranged(
            *clip, start, end, editor.duration(), editor.frameDuration()))
        updateVideoAudio(*changed);
}

void VideoAudioEditing::setVideoAudioSourceOffset(const QUuid& id, double offset) {
    const VideoAudioClip* clip = findClip(id);
    if (!clip)
        return;
    if (const std::optional<VideoAudioClip> changed = VideoAudioClipEdit::slipped(*clip, offset))
        updateVideoAudio(*changed);
}

// Uses editableClip, so it serves both added clips and the primary soundtrack's row;
// updateVideoAudio then picks the matching commit.
void VideoAudioEditing::setVideoAudioDuckingScope(const QUuid& id, bool selected) {
    const EditorViewModel& editor = model();
    std::optional<VideoAudioClip> clip = editableClip(id);
    if (editor.isBusy() || !clip)
        return;
    clip->ducking =
        VideoAudioClipEdit::scoped(*clip, selected, editor.currentTime, editor.frameDuration());
    updateVideoAudio(*clip);
}

void VideoAudioEditing::setVideoAudioDuckingRange(const QUuid& id, double start, double end) {
    const EditorViewModel& editor = model();
    std::optional<VideoAudioClip> clip = editableClip(id);
    if (editor.isBusy() || !clip)
        return;
    const std::optional<VideoAudioDucking> ducking =
        VideoAudioClipEdit::intervalRanged(*clip, start, end, editor.frameDuration());
    if (!ducking)
        return;
    clip->ducking = *ducking;
    updateVideoAudio(*clip);
}

// ---------------------------------------------------------------------------------------------
// Import and source replacement

void VideoAudioEditing::importVideoAudio(std::optional<double> insertionTime) {
    EditorViewModel& editor = model();
    // inspectVideoAudio repeats these conditions after the panel closes, so a state that changed
    // while the user was choosing is still caught.
    if (editor.isBusy() || !editor.sourceURL->has_value() || !(editor.outPoint > editor.inPoint))
        return;
    if (const std::optional<QString> path = editor.dialogs.choosePanelFile(
            audioPanel(QStringLiteral("Добавить аудио"), QStringLiteral("Добавить"))))
        inspectVideoAudio(*path, std::nullopt, insertionTime);
}

void VideoAudioEditing::replaceVideoAudioSource(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !findClip(id))
        return;
    if (const std::optional<QString> path = editor.dialogs.choosePanelFile(
            audioPanel(QStringLiteral("Заменить аудиофайл"), QStringLiteral("Заменить"))))
        inspectVideoAudio(*path, id, std::nullopt);
}

// Starts the inspection job for both adding and replacing; a set `replacing` names the clip whose
// file changes. All refusals come before the first side effect, so a refused call leaves gestures,
// playback and running imports untouched.
void VideoAudioEditing::inspectVideoAudio(const QString& path, std::optional<QUuid> replacing,
                                          std::optional<double> insertionTime) {
    EditorViewModel& editor = model();
    const std::optional<QString> ffprobe = editor.tools->ffprobe;
    if (editor.isBusy() || !editor.sourceURL->has_value() || !ffprobe ||
        !(editor.outPoint > editor.inPoint))
        return;
    if (!replacing &&
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).size() >= clipLimit)
        return;
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;

    context.activity.endAdjustments();
    // Must come before the new job is announced below: it also renews state.importJob and clears
    // isImportingVideoAudio, which would make the new import stale at once.
    cancelVideoAudioPreparation();
    const double frame = editor.frameDuration();
    // The place is fixed now, not when the inspection finishes, so a playhead that moves in the
    // meantime does not shift the clip.
    const VideoAudioClipEdit::Placement where =
        VideoAudioClipEdit::placement(editor.inPoint, editor.outPoint, editor.currentTime,
                                      insertionTime, editor.duration(), frame);
    // A snapshot for runImport: job tells whether this import is still the latest, while load,
    // source and segment tell whether the document still shows what it was started for.
    const Origin origin{
        .job = QUuid::createUuid(),
        .load = editor.loadIdentifier(),
        .source = editor.sourceURL.get(),
        .segment = editor.selectedSegmentID.get(),
        .replacing = replacing,
        .start = where.start,
        .bound = where.bound,
        .frame = frame,
    };
    isImportingVideoAudio = true;
    // Set before the job starts, because runImport compares its own origin.job with this value.
    state.importJob = origin.job;
    editor.showInspectorSection(InspectorSection::audio);
    PlaybackEditing& transport = editor.playback();
    transport.pauseTransport(false);
    transport.stopReversePlayback();
    transport.endShuttle();
    editor.reportOperation(openingText);
    editor.reportProgress(0);
    videoAudioNotice = std::nullopt;
    context.jobs.start(importSlot,
                       [this, path, ffprobe = *ffprobe, origin](CancellationTokenPtr token) {
                           return runImport(path, ffprobe, origin, std::move(token));
                       });
}

// The parameters are taken by value so that the coroutine owns them across the suspension;
// references could dangle once the starting lambda has returned.
QCoro::Task<void> VideoAudioEditing::runImport(QString path, QString ffprobe, Origin origin,
                                               CancellationTokenPtr token) {
    // A cancelled job wakes after the model may be gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    // The owner is tested first on purpose: state belongs to this object, which may be destroyed
    // by then, and the short circuit keeps it from being read.
    const auto isCurrent = [&] { return owner && state.importJob == origin.job; };
    try {
        QCoro::Task<VideoAudioSourceInfo> inspecting =
            VideoAudioMixService::inspect(path, ffprobe, token);
        const VideoAudioSourceInfo source = co_await std::move(inspecting);
        token->checkCancellation();
        // An import that was superseded leaves without touching isImportingVideoAudio, since the
        // flag may already belong to a newer job.
        if (!isCurrent())
            co_return;
        const EditorViewModel& editor = model();
        if (editor.loadIdentifier() != origin.load || editor.sourceURL.get() != origin.source ||
            editor.selectedSegmentID.get() != origin.segment) {
            // The document changed under the job: nothing is added, and the editor is free.
            isImportingVideoAudio = false;
            co_return;
        }
        // Looked up again after the wait, as the clip may have been edited or removed meanwhile.
        // If it is gone, the file is added as a new clip at the saved placement.
        const VideoAudioClip* replaced = origin.replacing ? findClip(*origin.replacing) : nullptr;
        const VideoAudioClip clip =
            replaced ? VideoAudioClipEdit::resourced(*replaced, source, origin.frame)
                     : VideoAudioClipEdit::imported(source, {origin.start, origin.bound});
        // Checked here because commitImport stores the clip without a further test.
        if (!clip.isValid())
            throw MorvaneError(MorvaneError::Case::invalidRange);
        commitImport(clip);
    } catch (const CancelledError&) {
        if (isCurrent())
            isImportingVideoAudio = false;
    } catch (const std::exception& error) {
        // An error that surfaces after cancellation raises no alert; the user has already given up
        // that import.
        if (isCurrent() && !token->isCancelled()) {
            isImportingVideoAudio = false;
            model().presentAlert(UserAlert(failureTitle, describeError(error)));
        }
    }
}

void VideoAudioEditing::commitImport(const VideoAudioClip& clip) {
    EditorViewModel& editor = model();
    editor.recordEdit();
    std::vector<VideoAudioClip> clips =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const VideoAudioClip& stored) {
        return stored.id == clip.id;
    });
    // A clip with a known id takes its old place in the list, so replacing a file keeps the order;
    // a new one goes to the end.
    if (found != clips.end())
        *found = clip;
    else
        clips.push_back(clip);
    storeClips(std::move(clips));
    editor.markDirty();
    // Follows the store, so the id being selected already exists in the list. The edit then goes
    // to a full preparation instead of through updateLiveMixer.
    setSelectedVideoAudioID(clip.id);
    editor.syncSelectedSegment();
    editor.reportProgress(1.0);
    isImportingVideoAudio = false;
    prepareVideoAudioPreview();
}

void VideoAudioEditing::cancelVideoAudioPreparation() {
    // A fresh id makes a running import stale even if its inspection has already finished and
    // cancelling the slot comes too late to stop it.
    state.importJob = QUuid::createUuid();
    context.jobs.cancel(importSlot);
    isImportingVideoAudio = false;
    preparation->cancelVideoAudioPreparation();
}

void VideoAudioEditing::setOriginalAudioMuted(bool muted) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value() ||
        editor.selectionOriginalAudioMuted == muted)
        return;
    editor.recordEdit();
    editor.storeSelectionOriginalAudioMuted(muted);
    editor.syncSelectedSegment();
    // The primary soundtrack is made with the mute in it; otherwise only the mix changes.
    if (preparation->needsPrimaryAudioReference())
        prepareVideoAudioPreview();
    else
        preparation->updateCompositeAudioMix(nullptr);
}

// Where the primary soundtrack is rendered in advance, its route depends on the overlays and the
// mute. A route that differs from the prepared one needs a new preparation; an equal one needs
// only the mix updated.
void VideoAudioEditing::refreshVideoMediaAudioMix() {
    const EditorViewModel& editor = model();
    if (preparation->needsPrimaryAudioReference()) {
        const VideoAudioPrimaryMixService::Route route(
            editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
            editor.selectionOriginalAudioMuted);
        if (preparation->preparedPrimaryAudioRoute() != route) {
            prepareVideoAudioPreview();
            return;
        }
    }
    // A prepared item that no longer fits gets its mix from the next preparation.
    if (compositeContextMatches())
        preparation->updateCompositeAudioMix(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Source status and the prepared preview

std::optional<VideoAudioPCMSource>
VideoAudioEditing::videoAudioWaveformSource(const VideoAudioClip& clip) const {
    const std::optional<VideoAudioRealtimeMaterials>& materials =
        preparation->videoAudioRealtimeMaterials();
    if (!materials)
        return std::nullopt;
    // The id alone is not enough: after a clip's file is replaced, the id may stay while the
    // prepared source is still the old one. Path, stream and duration must all agree, otherwise
    // there is no source until the next preparation.
    const auto found = materials->sources.find(clip.id);
    if (found == materials->sources.end() ||
        found->second.sourcePath != clip.sourceURL().toLocalFile() ||
        found->second.streamIndex != clip.sourceStreamIndex ||
        found->second.duration != clip.sourceDuration)
        return std::nullopt;
    return found->second;
}

std::optional<VideoAudioWaveform>
VideoAudioEditing::videoAudioWaveform(const VideoAudioClip& clip) const {
    const std::optional<VideoAudioPCMSource> source = videoAudioWaveformSource(clip);
    if (!source)
        return std::nullopt;
    // Waveforms are keyed by the source's cache key rather than the clip id, so clips with the
    // same key share one.
    const auto found = videoAudioWaveforms->find(source->cacheKey);
    if (found == videoAudioWaveforms->end())
        return std::nullopt;
    return found->second;
}

// Collects the files of enabled clips from the selection and all segments; the set keeps a shared
// file from being checked twice. Disabled clips do not report a missing file.
void VideoAudioEditing::refreshVideoAudioSourceStatus(bool force) {
    const EditorViewModel& editor = model();
    std::set<QString> paths;
    const auto note = [&](const CowVector<VideoAudioClip>& clips) {
        for (const VideoAudioClip& clip : clips)
            if (clip.enabled)
                paths.insert(clip.sourcePath);
    };
    note(editor.selectionValue(FeatureTable::entry<VideoAudioClip>()));
    for (const ClipSegment& segment : editor.segments.get())
        note(segment.audioClips);
    // Spares the disk when the set of paths is unchanged. A file that disappears while the set
    // stays the same is therefore noticed only after a forced refresh or a newly loaded selection.
    if (!force && !state.sourcesUnchecked && paths == state.sourcePaths)
        return;
    state.sourcesUnchecked = false;
    state.sourcePaths = paths;
    state.missingPaths.clear();
    // A folder at the path counts as there: only a path with nothing at it is missing.
    for (const QString& path : paths)
        if (!QFileInfo::exists(path))
            state.missingPaths.insert(path);
}

void VideoAudioEditing::adoptVideoAudioPreview(VideoAudioPreview::Prepared prepared,
                                               std::shared_ptr<av::PlayerItem> item) {
    preparation->adopt(std::move(prepared), std::move(item));
}

bool VideoAudioEditing::compositeContextMatches() const {
    return model().playback().videoAudioPreview().compositeContextMatches();
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void VideoAudioEditing::clearDocument() {
    // Invalidates the import as cancelVideoAudioPreparation does, so a result still on its way
    // cannot enter the next document.
    state.importJob = QUuid::createUuid();
    context.jobs.cancel(importSlot);
    isImportingVideoAudio = false;
    // Cleared directly instead of through closeAdjustment, which would sync a segment and start a
    // preview preparation for the document being cleared.
    isAdjustingVideoAudio = false;
    videoAudioNotice = std::nullopt;
    preparation->clearDocument();
    plots->resetVideoAudioDuckingPlot();
}

// Touches no files itself; it makes the next refresh check the disk even if the loaded selection
// uses the same paths.
void VideoAudioEditing::loadSelection(const EffectRecords&) {
    state.sourcesUnchecked = true;
}

// Returns the rules that do not hold, worded as they should be; an empty list means all of them
// hold.
QStringList VideoAudioEditing::checkInvariants() const {
    const EditorViewModel& editor = model();
    QStringList broken;
    if (!VideoAudioClip::valid(
            editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector()))
        broken << QStringLiteral("the selection's added clips are valid");
    if (const std::optional<VideoAudioDucking>& ducking =
            editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
        ducking && !ducking->isValidForPrimaryMix())
        broken << QStringLiteral("the primary ducking is valid for the primary mix");
    // Checked in one direction: the flag requires a running job, but a job may still be winding
    // down after the flag was cleared by a cancellation.
    if (isImportingVideoAudio && !context.jobs.isRunning(importSlot))
        broken << QStringLiteral("an import job runs while importing audio");
    return broken;
}

} // namespace morvane

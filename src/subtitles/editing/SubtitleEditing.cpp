/*
 * Runs speech recognition over the selected range, edits the resulting subtitle track and writes
 * it out as SRT. An edit builds a changed copy of the selection's track and hands it to
 * setSubtitleTrack, which validates it, records the undo step and syncs the selected segment; a
 * finished recognition is checked in runRecognition and stored by commit instead. A job carries an
 * Origin snapshot whose ID is compared with subtitleJobID, so replacing that ID is enough to make
 * an older job's progress and result be ignored. The typography methods share the IDs of the open
 * cue and block and look them up in the current track on use.
 */
#include "subtitles/editing/SubtitleEditing.h"

#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "export/editing/ExportFileNames.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/FileNameFit.h"
#include "platform/WorkerTask.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleTrackEdits.h"
#include "subtitles/SubtitleTranscriber.h"
#include "text/VideoTextOverlay.h"
#include "timeline/ClockIdentity.h"
#include "tools/FFmpegExporter.h"
#include "tools/SourceIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QString failureTitle = QStringLiteral("Речь не распознана");
const QString cancelledText = QStringLiteral("Распознавание отменено");
const QString mismatchMessage = QStringLiteral("Распознавание вернуло неподходящие таймкоды.");
const QString invalidTrackTitle = QStringLiteral("Некорректные субтитры");
const QString srtFailedTitle = QStringLiteral("SRT не сохранён");
const QString srtExtension = QStringLiteral("srt");

} // namespace

// The published fields take the constructor's parameter rather than the context member: they are
// declared before it, so it is not yet bound when they are built. The registered callbacks read
// the flags when they are called, so a flag change needs no second registration.
SubtitleEditing::SubtitleEditing(EditorContext& editorContext,
                                 SpeechRuntimeEditing& speechComponent,
                                 std::function<const VideoSpeedEditing&()> speed)
    : subtitleTypographyCueID(&editorContext.notifications, Topic::selection),
      subtitleTypographyBlockID(&editorContext.notifications, Topic::selection),
      isTranscribing(&editorContext.notifications, Topic::jobs, false),
      showsSubtitleEditor(&editorContext.notifications, Topic::selection, false),
      context(editorContext), speechEditing(speechComponent), speedEditing(std::move(speed)) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isTranscribing"),
                         [this] { return isTranscribing.get(); });
    context.activity.add(EditorActivity::Kind::modal, QStringLiteral("showsSubtitleEditor"),
                         [this] { return showsSubtitleEditor.get(); });
    context.commands.add({QStringLiteral("generateSubtitles"),
                          QStringLiteral("Распознать IN–OUT"),
                          {},
                          [this] { return canGenerateSubtitles(); },
                          [this] { generateSubtitles(); }});
    // Also enabled while only the speech model is downloading, because cancelSubtitles stops both.
    context.commands.add(
        {QStringLiteral("cancelSubtitles"),
         QStringLiteral("Отмена"),
         {},
         [this] { return isTranscribing.get() || speech().isDownloadingSubtitleModel; },
         [this] { cancelSubtitles(); }});
    context.activity.add(EditorActivity::Kind::gesture, QStringLiteral("isDraggingSubtitleStyle"),
                         [this] { return isDraggingSubtitleStyle; }, {.blocksUpdate = true});
    context.commands.showsSubtitleEditor = [this] { return showsSubtitleEditor.get(); };
    // Runs for values the model stores while it restores state; ordinary edits leave the selected
    // block alone, as do values stored under other keys.
    model().selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        if (key == FeatureTable::entry<SubtitleTrack>().key && model().restoringTrackingState())
            keepTypographyBlock();
    });
}

// ---------------------------------------------------------------------------------------------
// Selection state

const std::optional<SubtitleTrack>& SubtitleEditing::selectionSubtitles() const {
    return model().selectionValue(FeatureTable::entry<SubtitleTrack>());
}

void SubtitleEditing::setSelectionSubtitles(std::optional<SubtitleTrack> track) {
    model().storeSelectionValue(FeatureTable::entry<SubtitleTrack>(), std::move(track));
}

// The open cue keeps its selected block while a restored track's typography still has it.
void SubtitleEditing::keepTypographyBlock() {
    // editedSubtitleCue returns only cues that have typography, so the dereference below needs no
    // check of its own.
    if (const std::optional<SubtitleCue> cue = editedSubtitleCue()) {
        const auto& blocks = cue->typography->blocks;
        const bool kept = std::any_of(blocks.begin(), blocks.end(), [&](const SubtitleBlock& b) {
            return subtitleTypographyBlockID.get() == b.id;
        });
        // Falls back to the first block: with blocks A and B in the restored track and C selected,
        // A becomes selected; with no blocks the selection is emptied.
        if (!kept)
            subtitleTypographyBlockID =
                blocks.empty() ? std::nullopt : std::optional<QUuid>(blocks.begin()->id);
    }
}

void SubtitleEditing::clearDocument() {
    isDraggingSubtitleStyle = false;
    subtitleTypographyCueID = std::nullopt;
    subtitleTypographyBlockID = std::nullopt;
    // The new ID goes in before the cancel, so a job that wakes up finds itself stale and neither
    // reports nor touches the flags. That is why isTranscribing has to be reset here.
    subtitleJobID = QUuid::createUuid();
    context.jobs.cancel(recognitionSlot);
    // Stored directly, because setSubtitleTrack refuses while a job runs and would record an undo
    // step.
    setSelectionSubtitles(std::nullopt);
    showsSubtitleEditor = false;
    isTranscribing = false;
}

QStringList SubtitleEditing::checkInvariants() const {
    QStringList broken;
    if (selectionSubtitles().has_value() && !selectionSubtitles()->isValid())
        broken << QStringLiteral("the selection's subtitle track is valid");
    // Checked one way only: a job still in the slot while the flag is off is not reported.
    if (isTranscribing && !context.jobs.isRunning(recognitionSlot))
        broken << QStringLiteral("a recognition job runs while transcribing");
    return broken;
}

// ---------------------------------------------------------------------------------------------
// Recognition

std::optional<QString> SubtitleEditing::speechRuntime() const {
    return speech().gigaRuntimeURL;
}

bool SubtitleEditing::canRegenerateTranscript() const {
    return !regenerationBlocker().has_value();
}

bool SubtitleEditing::canGenerateSubtitles() const {
    return !subtitleGenerationBlocker().has_value();
}

// The order of the checks decides which sentence the user sees, since only the first unmet
// condition is returned.
std::optional<QString> SubtitleEditing::regenerationBlocker() const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value())
        return QStringLiteral("Откройте видео.");
    if (!editor.selectedAudioStreamIndex->has_value())
        return QStringLiteral("В видео нет аудиодорожки для распознавания.");
    if (!editor.tools->ffmpeg)
        return QStringLiteral("FFmpeg не найден: установите его из пакетов системы (sudo apt "
                              "install ffmpeg).");
    if (speech().isDiscoveringGigaAM)
        return QStringLiteral("Ищу установленную среду распознавания речи…");
    if (!subtitleRecognition.isReady(speechRuntime()))
        return QStringLiteral("Распознавание речи ещё не подготовлено: скачайте модель кнопкой "
                              "«Скачать модель распознавания речи…» или выберите среду, которая "
                              "уже есть на компьютере, кнопкой «Локальная среда…».");
    // An empty range is refused as well: IN 5.0 with OUT 5.0 returns this sentence.
    if (editor.outPoint <= editor.inPoint)
        return QStringLiteral("Задайте диапазон: OUT должен стоять после IN.");
    if (editor.isWorking())
        return QStringLiteral("Дождитесь окончания текущей операции.");
    return std::nullopt;
}

// Adds only the isBusy test to regenerationBlocker, so a state that makes the editor busy but not
// working, such as the open subtitle sheet, blocks generation and still allows regeneration.
std::optional<QString> SubtitleEditing::subtitleGenerationBlocker() const {
    if (std::optional<QString> blocker = regenerationBlocker())
        return blocker;
    if (model().isBusy())
        return QStringLiteral("Дождитесь окончания текущей операции.");
    return std::nullopt;
}

void SubtitleEditing::generateSubtitles(bool openTranscript) {
    EditorViewModel& editor = model();
    if (!canGenerateSubtitles())
        return;
    // Local copies, so the snapshot and the request below are built from the same source and
    // stream.
    const std::optional<QString> source = editor.sourceURL;
    const std::optional<QString> ffmpeg = editor.tools->ffmpeg;
    const std::optional<int> stream = editor.selectedAudioStreamIndex;
    if (!source || !ffmpeg || !stream)
        return;
    // Read before anything changes: if the source's identity cannot be read, the method returns
    // with the earlier job, the flags and the progress untouched.
    const std::optional<QString> identity = TrackingReprojection::readableSourceIdentity(*source);
    if (!identity)
        return;

    // Holds the same source, timeline, range and stream as the request below. originHolds later
    // compares it with the editor, and runRecognition compares the returned track with it, so a
    // field added to one may be needed in the other.
    const Origin origin{
        .job = QUuid::createUuid(),
        .load = editor.loadIdentifier(),
        .source = *source,
        .sourceIdentity = *identity,
        .segment = editor.selectedSegmentID,
        .timeline = editor.baseTimeline,
        .start = editor.inPoint,
        .end = editor.outPoint,
        .audioStreamIndex = *stream,
        .openTranscript = openTranscript,
    };
    SubtitleRecognitionRequest request{
        .source = *source,
        .timeline = editor.baseTimeline,
        .start = editor.inPoint,
        .end = editor.outPoint,
        .audioStreamIndex = *stream,
        .tools = editor.tools,
        .runtime = speechRuntime(),
        .cacheDirectory = editor.videoAudioCacheDirectory(),
    };

    context.jobs.cancel(recognitionSlot);
    // Set before the job starts, because progress and completion are accepted only when their job
    // ID equals this one.
    subtitleJobID = origin.job;
    editor.transport().pauseTransport(false);
    // Turned on before the start: runRecognition turns the flag off when it ends, so setting it
    // afterwards could leave it on for a job that has already finished.
    isTranscribing = true;
    editor.reportProgress(0.0);
    editor.reportOperation(QStringLiteral("Распознаю речь…"));
    context.jobs.start(recognitionSlot,
                       [this, request = std::move(request), origin](CancellationTokenPtr token) {
                           return runRecognition(request, origin, std::move(token));
                       });
}

void SubtitleEditing::cancelSubtitles() {
    // Makes the running job stale before it is cancelled. Its own cancellation handler then does
    // nothing, so the flag and the status text are set here.
    subtitleJobID = QUuid::createUuid();
    context.jobs.cancel(recognitionSlot);
    isTranscribing = false;
    model().reportOperation(cancelledText);
    speech().cancelSubtitleModel();
}

SubtitleRecognitionEngine::Progress SubtitleEditing::progressReporter(const QUuid& job) {
    // Called on any thread: the value is applied by a call on the model's thread, which is
    // dropped with the model.
    QPointer<ObservableObject> owner(&context.notifications);
    return [this, owner, job](double value) {
        postToGuiThread(owner, [this, job, value] {
            // Tested when the posted call runs, not when the value was sent, so a value still
            // queued at cancellation is dropped. NaN and infinities are dropped too, and 1.2 is
            // applied as 1.0.
            if (!isCurrent(job) || !isTranscribing || !std::isfinite(value))
                return;
            model().raiseProgress(std::min(value, 1.0));
        });
    };
}

// The tests short-circuit: the source identity is compared only after the job, load and path
// match, and it catches a source that differs under the same path. Range ends are compared
// exactly, so moving IN from 2.0 to 2.001 during recognition discards the result.
bool SubtitleEditing::originHolds(const Origin& origin) const {
    const EditorViewModel& editor = model();
    return isCurrent(origin.job) && editor.loadIdentifier() == origin.load &&
           editor.sourceURL.get() == origin.source &&
           TrackingReprojection::hasSourceIdentity(origin.source, origin.sourceIdentity) &&
           editor.baseTimeline.get() == origin.timeline &&
           editor.selectedSegmentID.get() == origin.segment && editor.inPoint == origin.start &&
           editor.outPoint == origin.end && editor.selectedAudioStreamIndex->has_value() &&
           *editor.selectedAudioStreamIndex.get() == origin.audioStreamIndex;
}

// Expects a track already checked against origin, with originHolds true just before; it repeats
// neither test.
void SubtitleEditing::commit(SubtitleTrack track, const Origin& origin) {
    EditorViewModel& editor = model();
    // Without media information the editor's own duration stands in for the source's.
    const double sourceDuration =
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->duration : editor.duration();
    track.wordTimingContext = SubtitleWordTimingContext{
        .sourceIdentity = origin.sourceIdentity,
        .clockIdentity = TrackingReprojection::clockIdentity(origin.timeline, sourceDuration),
        .audioStreamIndex = origin.audioStreamIndex,
    };
    // A new recognition replaces the cues but keeps the look: style and burn-in come from the
    // track it replaces. A first track keeps the values it arrived with.
    if (const std::optional<SubtitleTrack>& previous = selectionSubtitles()) {
        track.style = previous->style;
        track.burnIn = previous->burnIn;
    }
    // Counted now because the track is moved away before the message is built.
    const std::size_t count = track.cues.size();
    // The undo step is recorded before the new track is stored, and the segment is synced after
    // it, so the segment receives the new track.
    editor.recordEdit();
    setSelectionSubtitles(std::move(track));
    editor.syncSelectedSegment();
    editor.reportProgress(1.0);
    editor.reportOperation(QStringLiteral("Распознано реплик: ") + QString::number(count));
    // If no transcript opener has been set, a recognition started for the transcript still ends in
    // the subtitle sheet.
    if (origin.openTranscript && openTranscriptEditor)
        openTranscriptEditor();
    else
        showsSubtitleEditor = true;
}

QCoro::Task<void> SubtitleEditing::runRecognition(SubtitleRecognitionRequest request, Origin origin,
                                                  CancellationTokenPtr token) {
    // A cancelled job wakes after the model may be gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    try {
        QCoro::Task<SubtitleTrack> recognizing =
            subtitleRecognition.recognize(request, progressReporter(origin.job), token);
        SubtitleTrack track = co_await std::move(recognizing);
        // Recognition may return normally although cancellation was requested meanwhile; this
        // turns that case into CancelledError, so the track is not stored.
        token->checkCancellation();
        // The owner is tested first because originHolds reads the model through this object. When
        // the origin no longer holds, the track is dropped without an alert.
        if (owner && originHolds(origin)) {
            // The result must answer exactly what was asked: a track for 2.0–8.0 when 2.0–9.0 was
            // requested throws, and the handler below shows it as an alert.
            if (!track.isValid() || track.start != origin.start || track.end != origin.end ||
                track.audioStreamIndex != origin.audioStreamIndex)
                throw SubtitleError(mismatchMessage);
            commit(std::move(track), origin);
        }
    } catch (const CancelledError&) {
        // Not reached for a job stopped by cancelSubtitles or clearDocument, which replace the ID
        // first.
        if (owner && isCurrent(origin.job))
            model().reportOperation(cancelledText);
    } catch (const std::exception& error) {
        // An error raised once the token is cancelled counts as a consequence of the cancellation
        // and shows no alert.
        if (owner && isCurrent(origin.job) && !token->isCancelled())
            model().presentAlert(UserAlert(failureTitle, describeError(error)));
    }
    // Only the current job may clear the flag; a stale one would otherwise switch it off for the
    // job that replaced it.
    if (owner && isCurrent(origin.job))
        isTranscribing = false;
}

// ---------------------------------------------------------------------------------------------
// Editing

void SubtitleEditing::setSubtitleTrack(std::optional<SubtitleTrack> track) {
    EditorViewModel& editor = model();
    // Returning for an equal track keeps edits that change nothing from leaving an undo step.
    if (editor.isWorking() || track == selectionSubtitles())
        return;
    // No track is a valid value and removes the subtitles. The end may pass the duration by
    // rounding: with a duration of 10 s, 10.0005 is accepted and 10.002 raises the alert.
    if (track && (!track->isValid() || track->end > editor.duration() + 0.001)) {
        editor.presentAlert(UserAlert(
            invalidTrackTitle, MorvaneError(MorvaneError::Case::invalidRange).errorDescription()));
        return;
    }
    editor.recordEdit();
    setSelectionSubtitles(std::move(track));
    editor.syncSelectedSegment();
}

void SubtitleEditing::openSubtitleEditor() {
    showsSubtitleEditor = true;
}

void SubtitleEditing::closeSubtitleEditor() {
    showsSubtitleEditor = false;
}

void SubtitleEditing::setSubtitleStyle(const SubtitleStyle& style) {
    if (std::optional<SubtitleTrack> track = selectionSubtitles()) {
        track->style = style;
        setSubtitleTrack(std::move(track));
    }
}

void SubtitleEditing::setSubtitleBurnIn(bool value) {
    if (std::optional<SubtitleTrack> track = selectionSubtitles()) {
        track->burnIn = value;
        setSubtitleTrack(std::move(track));
    }
}

void SubtitleEditing::beginSubtitleStyleDrag() {
    if (model().isWorking() || !selectionSubtitles().has_value() || isDraggingSubtitleStyle)
        return;
    // Recorded before the flag goes up, because recordEdit records nothing while the gesture is
    // open. This one step covers all changes up to endSubtitleStyleDrag, and the guard above
    // refuses a second begin in between.
    model().recordEdit();
    isDraggingSubtitleStyle = true;
}

void SubtitleEditing::endSubtitleStyleDrag() {
    isDraggingSubtitleStyle = false;
}

void SubtitleEditing::beginSubtitleTypographyDrag() {
    model().transport().pauseTransport();
    beginSubtitleStyleDrag();
}

void SubtitleEditing::editSubtitleTypography(const QUuid& cueID) {
    EditorViewModel& editor = model();
    // This reference and the cue iterator below point into the live track. Once
    // updateSubtitleTypography has stored a new one they must not be used, so the rest of the
    // method looks the cue up again.
    const std::optional<SubtitleTrack>& track = selectionSubtitles();
    if (editor.isWorking() || editor.selectionAudioOnly || !track)
        return;
    const auto cue = std::find_if(track->cues.begin(), track->cues.end(),
                                  [&](const SubtitleCue& c) { return c.id == cueID; });
    if (cue == track->cues.end())
        return;
    // Other editing ends first; features without such a state have nothing to end.
    context.activity.endAdjustments();
    // Closes any open gesture, so that creating the blocks below gets an undo step of its own.
    isDraggingSubtitleStyle = false;
    if (!cue->typography) {
        const std::int64_t words = cue->displayWordCount();
        // Runs while the subtitle sheet may still be open; that is no obstacle, since the update
        // tests isWorking and not isBusy.
        updateSubtitleTypography(cueID, [words](const std::optional<SubtitleTypography>&) {
            return SubtitleTypography::assembly(words);
        });
    }
    showsSubtitleEditor = false;
    // The section and the cue ID must both be set before editedSubtitleCue is called, because it
    // returns nothing unless the inspector shows subtitles and an ID is present.
    editor.showInspectorSection(InspectorSection::subtitles);
    subtitleTypographyCueID = cueID;
    const std::optional<SubtitleCue> edited = editedSubtitleCue();
    // Also covers an update that was refused: the cue then still has no typography and no block is
    // selected.
    if (!edited || edited->typography->blocks.empty()) {
        subtitleTypographyBlockID = std::nullopt;
        return;
    }
    const QUuid first = edited->typography->blocks.begin()->id;
    subtitleTypographyBlockID = first;
    selectSubtitleBlock(first, true);
}

// Returns a copy, so callers can keep using the cue after the track has been replaced. A returned
// cue has typography, which callers dereference without a test.
std::optional<SubtitleCue> SubtitleEditing::editedSubtitleCue() const {
    const std::optional<SubtitleTrack>& track = selectionSubtitles();
    const std::optional<QUuid>& id = subtitleTypographyCueID.get();
    if (model().activeInspectorKey != InspectorSection::subtitles || !id || !track)
        return std::nullopt;
    for (const SubtitleCue& cue : track->cues)
        if (cue.id == *id && cue.typography)
            return cue;
    return std::nullopt;
}

// The change function gets the cue's present typography, possibly none, and its return value
// replaces it; returning none removes the typography.
void SubtitleEditing::updateSubtitleTypography(const QUuid& cue, const TypographyChange& change) {
    std::optional<SubtitleTrack> track = selectionSubtitles();
    if (model().isWorking() || !track)
        return;
    track->updateCue(cue, [&](SubtitleCue& c) { c.typography = change(c.typography); });
    setSubtitleTrack(std::move(track));
}

void SubtitleEditing::selectSubtitleBlock(const QUuid& blockID, bool seek) {
    const std::optional<SubtitleCue> cue = editedSubtitleCue();
    if (!cue)
        return;
    const auto& blocks = cue->typography->blocks;
    const auto block = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const SubtitleBlock& b) { return b.id == blockID; });
    // An unknown block leaves both the selection and the playhead where they were.
    if (block == blocks.end())
        return;
    subtitleTypographyBlockID = blockID;
    if (seek)
        model().transport().scrub(SubtitleTrackEdits::blockSeekTime(
            block->interval(*cue, cue->displayWords()), cue->end));
}

bool SubtitleEditing::mergeSubtitleBlocks(const QSet<QUuid>& blocks, const QUuid& cueID) {
    const std::optional<SubtitleCue> cue = editedSubtitleCue();
    if (model().isBusy() || !cue || cue->id != cueID)
        return false;
    // Merged on a copy, so a refused merge leaves the stored track untouched.
    SubtitleTypography merged = *cue->typography;
    const std::optional<QUuid> block = merged.merge(blocks, *cue);
    if (!block)
        return false;
    // Ends an open gesture first; otherwise the merge would be absorbed into that gesture's undo
    // step.
    isDraggingSubtitleStyle = false;
    updateSubtitleTypography(cueID, [&](const std::optional<SubtitleTypography>&) {
        return std::optional<SubtitleTypography>(merged);
    });
    // Must follow the update, because the block is looked up in the stored track, where the merged
    // one appears only now.
    selectSubtitleBlock(*block, false);
    return true;
}

void SubtitleEditing::updateSubtitleBlock(const QUuid& blockID, const QUuid& cueID,
                                          const std::function<void(SubtitleBlock&)>& change) {
    std::optional<SubtitleTrack> track = selectionSubtitles();
    if (model().isWorking() || !track)
        return;
    track->updateCue(cueID, [&](SubtitleCue& cue) {
        if (!cue.typography)
            return;
        // The blocks are copied into a plain vector, changed there and put back as a whole. If no
        // block has the ID, the track stays equal and setSubtitleTrack stores nothing.
        std::vector<SubtitleBlock> blocks(cue.typography->blocks.begin(),
                                          cue.typography->blocks.end());
        for (SubtitleBlock& block : blocks)
            if (block.id == blockID)
                change(block);
        cue.typography->blocks = CowVector<SubtitleBlock>(std::move(blocks));
    });
    setSubtitleTrack(std::move(track));
}

// The overlay must carry the ID of the block it stands for, since that ID selects the block. Only
// position, width and font size are taken over; its other properties are ignored.
void SubtitleEditing::updateSubtitleBlockGeometry(const VideoTextOverlay& overlay,
                                                  const QUuid& cue) {
    updateSubtitleBlock(overlay.id, cue, [&](SubtitleBlock& block) {
        block.centerX = overlay.centerX;
        block.centerY = overlay.centerY;
        block.width = overlay.width;
        block.fontSize = overlay.style.fontSize;
    });
}

// Closes the inspector's selection only; the blocks stay in the track.
void SubtitleEditing::finishSubtitleTypography() {
    isDraggingSubtitleStyle = false;
    subtitleTypographyCueID = std::nullopt;
    subtitleTypographyBlockID = std::nullopt;
}

bool SubtitleEditing::updateSubtitleCue(const QUuid& cue, const QString& text, const QString& start,
                                        const QString& end) {
    const std::optional<SubtitleTrack>& track = selectionSubtitles();
    if (model().isWorking() || !track)
        return false;
    // Works on the live track but returns a separate one, so refused input changes nothing.
    std::optional<SubtitleTrack> edited =
        SubtitleTrackEdits::editingCue(*track, cue, text, start, end);
    if (!edited)
        return false;
    setSubtitleTrack(std::move(edited));
    return true;
}

void SubtitleEditing::removeSubtitleCue(const QUuid& cue) {
    if (const std::optional<SubtitleTrack>& track = selectionSubtitles())
        setSubtitleTrack(SubtitleTrackEdits::removingCue(*track, cue));
}

// When addingCue gives no track, nothing is stored and no message is shown.
void SubtitleEditing::addSubtitleCue() {
    if (const std::optional<SubtitleTrack>& track = selectionSubtitles())
        if (std::optional<SubtitleTrack> added =
                SubtitleTrackEdits::addingCue(*track, model().currentTime))
            setSubtitleTrack(std::move(added));
}

// ---------------------------------------------------------------------------------------------
// SRT

bool SubtitleEditing::canExportSubtitles() const {
    const EditorViewModel& editor = model();
    const std::optional<SubtitleTrack>& track = selectionSubtitles();
    // At least one cue must remain inside the range: cues that all end by 4 s leave nothing to
    // export for 5–9 s.
    return !editor.isBusy() && track &&
           !track->clipped(editor.effectiveInPoint(), editor.outPoint).empty();
}

QString SubtitleEditing::selectionExportStem() const {
    const EditorViewModel& editor = model();
    if (editor.selectedSegmentID->has_value())
        return editor.exporting().selectionExportSegment().exportFileStem();
    const std::optional<QString>& source = editor.sourceURL.get();
    // completeBaseName drops only the last suffix, so "talk.final.mp4" gives "talk.final". The IN
    // timecode is then added after an underscore, which tells exports of different ranges apart.
    const QString name = source ? QFileInfo(*source).completeBaseName() : QStringLiteral("Видео");
    return ExportFileNames::stemWithEnding(
        name, u'_' + TimecodeFormatter::filenameComponent(editor.inPoint));
}

void SubtitleEditing::presentSubtitleExport() {
    EditorViewModel& editor = model();
    // The source test also backs the dereference of outputFolder below, which falls back to the
    // source's folder.
    if (!canExportSubtitles() || !editor.sourceURL->has_value())
        return;
    const QString stem = selectionExportStem();
    // With a default folder no panel opens, and the path is chosen so that an existing file is not
    // replaced.
    if (const std::optional<QString>& folder = editor.defaultOutputFolder.get()) {
        exportSubtitles(ExportFileNames::availableOutputPath(*folder, stem, srtExtension));
        return;
    }
    // Without a default folder the output folder is the source's: the panel opens there.
    if (const std::optional<QString> chosen = editor.dialogs.chooseSaveFile(
            QStringLiteral("Сохранить субтитры SRT"),
            QDir(*editor.outputFolder())
                .filePath(FileNameFit::fittingName(stem, u'.' + srtExtension))))
        exportSubtitles(*chosen);
}

void SubtitleEditing::exportSubtitles(const QString& destination) {
    EditorViewModel& editor = model();
    const std::optional<QString>& source = editor.sourceURL.get();
    const std::optional<SubtitleTrack>& track = selectionSubtitles();
    // Tested again because this method can be called directly with a path, without
    // presentSubtitleExport.
    if (!canExportSubtitles() || !source || !track)
        return;
    // Cues are cut by timeline times and then written in output times, so the SRT follows the
    // video after speed changes.
    const VideoSpeedClock& clock = speedEditing().speedClock();
    const QString text = track->srt(editor.effectiveInPoint(), editor.outPoint,
                                    [&clock](double time) { return clock.outputTime(time); });
    try {
        // The token is created here and kept nowhere else, so nothing can cancel this export; the
        // call runs to its end before the method goes on.
        FFmpegExporter::exportSRT(*source, destination, text, *CancellationToken::create());
    } catch (const std::exception& error) {
        editor.presentAlert(UserAlert(srtFailedTitle, describeError(error)));
        return;
    }
    // Reached only after a successful write; a failure has already returned with an alert, leaving
    // the previous export result in place.
    editor.storeExportResult({destination});
    editor.reportOperation(QStringLiteral("Субтитры сохранены"));
}

} // namespace morvane

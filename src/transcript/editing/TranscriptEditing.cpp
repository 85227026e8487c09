/*
 * Runs the transcript editor's session and turns choices made in the transcript into cuts of the
 * main track. Opening or closing the window starts a session with a fresh ID and source identity,
 * and the cached document is tied to that ID. The three cut commands differ only in how they
 * compute the deletion and word the notice; both go as callbacks to
 * performTranscriptMontageEdit(), which checks that the caller's document is still current, tests
 * the limits, records the undo step and applies the edit. Refusals are reported through
 * transcriptMontageNotice.
 */
#include "transcript/editing/TranscriptEditing.h"

#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "platform/ErrorDescription.h"
#include "playback/editing/PlaybackEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "timeline/ClockIdentity.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tools/SourceIdentity.h"
#include "transcript/editing/TranscriptEditLimits.h"

#include <algorithm>

namespace morvane {

namespace {

const QString shownFlag = QStringLiteral("showsTranscriptEditor");
const QString staleNotice =
    QStringLiteral("Расшифровка или исходник изменились. Откройте монтаж по тексту заново и "
                   "выберите слова или паузы.");
const QString untimedNotice =
    QStringLiteral("Для монтажа нужны тайминги слов, рассчитанные по текущему исходнику и "
                   "аудиодорожке. Нажмите «Распознать заново».");
const QString limitsNotice =
    QStringLiteral("После разрезов получилось бы слишком много частей или эффектов. Выберите "
                   "меньше слов или пауз за один раз.");
// Begins with a space because it is appended directly to a formatted duration.
const QString undoHint = QStringLiteral(" видео. Ctrl+Z — отменить.");

} // namespace

// The published members are declared before `context`, so they are initialised from the parameter;
// the reference member is not bound yet at that point.
TranscriptEditing::TranscriptEditing(EditorContext& editorContext,
                                     SubtitleEditing& subtitleComponent)
    : showsTranscriptEditor(&editorContext.notifications, Topic::selection, false,
                            [this](const bool& previous) { editorShownChanged(previous); }),
      transcriptMontageNotice(&editorContext.notifications, Topic::selection),
      context(editorContext), subtitleEditing(subtitleComponent) {
    // The flag is registered under the same name that canEditTranscript() discounts, otherwise the
    // open window would block its own commands.
    context.activity.add(EditorActivity::Kind::modal, shownFlag,
                         [this] { return showsTranscriptEditor.get(); });
    context.commands.showsTranscriptEditor = [this] { return showsTranscriptEditor.get(); };
    context.commands.add({QStringLiteral("presentTranscriptEditor"),
                          QStringLiteral("Монтаж по тексту…"),
                          {},
                          {},
                          [this] { presentTranscriptEditor(); }});
    // This route only raises the flag and clears the old notice. The document is left to the next
    // ensureTranscriptDocument() call, and no timing notice is set here.
    subtitles().openTranscriptEditor = [this] {
        transcriptMontageNotice = std::nullopt;
        showsTranscriptEditor = true;
    };
}

bool TranscriptEditing::isProcessingTranscript() const {
    return model().isWorking();
}

void TranscriptEditing::editorShownChanged(bool previous) {
    // An assignment that keeps the value must not end the session, since that would invalidate the
    // document the window holds.
    if (previous == showsTranscriptEditor.get())
        return;
    sessionID = QUuid::createUuid();
    // The cached document carries the old session ID, so it goes together with that ID;
    // checkInvariants() relies on this.
    cache.reset();
    // The file's identity is fixed for the session here. Each cut reads it afresh and compares,
    // which is how a file replaced while the window is open is noticed.
    sessionSourceIdentity = TrackingReprojection::readableSourceIdentity(model().sourceURL);
    if (!showsTranscriptEditor)
        stopPlayback();
}

void TranscriptEditing::stopPlayback() {
    model().transport().pauseTransport(false);
}

double TranscriptEditing::sourceDuration() const {
    const EditorViewModel& editor = model();
    // The media information describes the source itself; the editor's duration stands in only
    // while there is none.
    return editor.mediaInfo->has_value() ? editor.mediaInfo.get()->duration : editor.duration();
}

// ---------------------------------------------------------------------------------------------
// Documents

bool TranscriptEditing::cacheMatches() const {
    const EditorViewModel& editor = model();
    const std::optional<SubtitleTrack>& track = subtitles().selectionSubtitles();
    // Everything is compared by value, so a change to the track's contents, IN, OUT or the montage
    // makes the cached document stale without any explicit invalidation.
    return cache && track && cache->document.track == *track &&
           cache->document.start == editor.inPoint && cache->document.end == editor.outPoint &&
           cache->document.contextID == sessionID && cache->timeline == editor.baseTimeline.get();
}

const TranscriptMontageDocument* TranscriptEditing::transcriptDocument() const {
    return cacheMatches() ? &cache->document : nullptr;
}

const TranscriptMontageDocument* TranscriptEditing::ensureTranscriptDocument() {
    const EditorViewModel& editor = model();
    const std::optional<SubtitleTrack>& track = subtitles().selectionSubtitles();
    if (!track) {
        cache.reset();
        return nullptr;
    }
    if (!cacheMatches()) {
        // The new ID is taken before the document is built because the document stores it. A
        // document handed out earlier then carries a different ID from the rebuilt one.
        sessionID = QUuid::createUuid();
        // The clock identity is computed once per build and kept beside the timeline it came from,
        // so canEditTranscript() can compare it without recalculating.
        cache = Cache{
            .document = Document(*track, editor.inPoint, editor.outPoint, sessionID),
            .timeline = editor.baseTimeline,
            .clockIdentity =
                TrackingReprojection::clockIdentity(editor.baseTimeline, sourceDuration()),
        };
    }
    return &cache->document;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TranscriptEditing::canEditTranscript() const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || editor.isWorking())
        return false;
    const QStringList modal = context.activity.active(EditorActivity::Kind::modal);
    // The sizes differ as soon as another modal tool is active: the editor's flag alone gives 1
    // and 1, the flag plus another tool 2 and 1. An empty list passes too, so this does not
    // require the window to be open.
    if (modal.size() != modal.count(shownFlag) || !transcriptDocument())
        return false;
    const std::optional<SubtitleTrack>& track = subtitles().selectionSubtitles();
    if (!track || !track->wordTimingContext || !track->wordTimingContext->isValid())
        return false;
    const SubtitleWordTimingContext& timing = *track->wordTimingContext;
    // The cache can be dereferenced because transcriptDocument() returned a document above.
    // Source, clock and audio stream must all match, since word times hold only for the sound they
    // were recognised from.
    return sessionSourceIdentity && *sessionSourceIdentity == timing.sourceIdentity &&
           cache->clockIdentity == timing.clockIdentity &&
           editor.selectedAudioStreamIndex->has_value() &&
           *editor.selectedAudioStreamIndex.get() == timing.audioStreamIndex;
}

bool TranscriptEditing::canRegenerateTranscript() const {
    return subtitles().canRegenerateTranscript();
}

void TranscriptEditing::presentTranscriptEditor() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value())
        return;
    context.activity.endAdjustments();
    subtitles().endSubtitleStyleDrag();
    stopPlayback();
    transcriptMontageNotice = std::nullopt;
    // Raising the flag begins a new session and drops the cache, so the document is built after
    // it, and the check below needs that document.
    showsTranscriptEditor = true;
    ensureTranscriptDocument();
    // Unusable timings do not keep the window closed; it stays open with the notice.
    if (!canEditTranscript())
        transcriptMontageNotice = untimedNotice;
}

void TranscriptEditing::closeTranscriptEditor() {
    showsTranscriptEditor = false;
}

void TranscriptEditing::regenerateTranscriptForMontage() {
    if (!canRegenerateTranscript())
        return;
    // The window counts as a modal tool and keeps the editor busy, so it is lowered before
    // recognition is requested.
    showsTranscriptEditor = false;
    subtitles().closeSubtitleEditor();
    subtitles().generateSubtitles(true);
}

void TranscriptEditing::transcriptTogglePlayback() {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    // The negated comparison also turns away a duration that is not a number.
    if (!showsTranscriptEditor || editor.isWorking() || !editor.sourceURL->has_value() ||
        playback.previewFailed || !(editor.duration() > 0))
        return;
    if (playback.isTransportRunning()) {
        stopPlayback();
        return;
    }
    const double now = editor.currentTime;
    // With IN 10 and OUT 20, a playhead at 4 starts from 10 and one at 15 from 15, while 20 or 25
    // starts again from 10.
    const double start =
        now < editor.outPoint ? std::max(editor.inPoint.get(), now) : editor.inPoint;
    // An empty selection, where IN equals OUT, plays nothing.
    if (start < editor.outPoint)
        playback.playSelectionFrom(start);
}

bool TranscriptEditing::deleteTranscriptWords(const Selection& selected, const Document& document) {
    // The callbacks may capture the arguments by reference because performTranscriptMontageEdit()
    // calls them before it returns.
    return performTranscriptMontageEdit(
        document,
        [&](const BaseTimeline& timeline) { return document.deletion(selected, timeline); },
        [](const TranscriptMontageDeletion& deletion) {
            QStringList parts;
            // A count of zero is left out of the notice, so three words without pauses read as
            // words only.
            if (deletion.removedWordCount != 0)
                parts << QStringLiteral("слов: ") + QString::number(deletion.removedWordCount);
            if (deletion.removedPauseCount != 0)
                parts << QStringLiteral("пауз: ") + QString::number(deletion.removedPauseCount);
            return QStringLiteral("Удалено ") + parts.join(QStringLiteral(", ")) +
                   QStringLiteral(" · ") + TimecodeFormatter::string(deletion.duration(), true) +
                   undoHint;
        });
}

bool TranscriptEditing::deleteTranscriptRange(const BaseTimelineRange& range,
                                              const Selection& selected, const Document& document) {
    return performTranscriptMontageEdit(
        document,
        [&](const BaseTimeline& timeline) {
            return document.manualDeletion(selected, range, timeline);
        },
        [](const TranscriptMontageDeletion& deletion) {
            return QStringLiteral("Удалён размеченный интервал · ") +
                   TimecodeFormatter::string(deletion.duration(), true) + undoHint;
        });
}

bool TranscriptEditing::shortenTranscriptPause(const TranscriptMontageToken::ID& pauseID,
                                               double retainedDuration, const Document& document) {
    return performTranscriptMontageEdit(
        document,
        [&](const BaseTimeline& timeline) {
            return document.shortening(pauseID, retainedDuration, timeline);
        },
        [retainedDuration](const TranscriptMontageDeletion& deletion) {
            // The notice gives two lengths: what remains of the pause, as requested, and what the
            // computed deletion removes.
            return QStringLiteral("Пауза сокращена до ") +
                   TimecodeFormatter::string(retainedDuration, true) +
                   QStringLiteral(" · вырезано ") +
                   TimecodeFormatter::string(deletion.duration(), true) + undoHint;
        });
}

// Nothing in the project's timeline changes until all refusals are past. The order is document and
// source checks, computing the deletion, ending open drags, testing the limits, and only then
// recording and applying.
bool TranscriptEditing::performTranscriptMontageEdit(
    const Document& document,
    const std::function<TranscriptMontageDeletion(const BaseTimeline& timeline)>& makeDeletion,
    const std::function<QString(const TranscriptMontageDeletion& deletion)>& notice) {
    EditorViewModel& editor = model();
    // Refreshing the cache first makes the comparison below run against the present state. If the
    // montage has changed since the window was drawn, the rebuilt document has a new session ID
    // and the cut is refused as stale.
    const Document* current = ensureTranscriptDocument();
    const std::optional<QString> identity =
        TrackingReprojection::readableSourceIdentity(editor.sourceURL);
    if (!showsTranscriptEditor || !canEditTranscript() || !current || !(*current == document) ||
        !identity || !sessionSourceIdentity || *identity != *sessionSourceIdentity) {
        transcriptMontageNotice = staleNotice;
        return false;
    }

    // A restored project may carry no edit list: its main track is then the untouched source.
    const BaseTimeline base =
        editor.baseTimeline->value_or(BaseTimeline::identity(sourceDuration()));
    // The deletion is computed on a timeline extended to the editor's full duration, so that it
    // covers the same length as the editor even where the main track ends earlier.
    const std::optional<BaseTimeline> timeline = base.extendingWithBlack(editor.duration());
    if (!timeline) {
        transcriptMontageNotice = MorvaneError(MorvaneError::Case::invalidRange).errorDescription();
        return false;
    }
    std::optional<TranscriptMontageDeletion> deletion;
    try {
        deletion = makeDeletion(*timeline);
    } catch (const std::exception& error) {
        // An exception from computing the deletion becomes the notice text, and no undo step
        // exists yet.
        transcriptMontageNotice = describeError(error);
        return false;
    }

    // A style drag left open would keep the cut's undo step from being recorded.
    context.activity.endAdjustments();
    subtitles().endSubtitleStyleDrag();
    // The state is taken after the drags have ended, so it includes their outcome. The same
    // baseline serves the limit test and the edit.
    const EditState baseline = editor.editState();
    if (!TranscriptEditLimits::fits(deletion->edit, baseline)) {
        transcriptMontageNotice = limitsNotice;
        return false;
    }
    // Recorded only after the last refusal, so a refused cut leaves no undo step behind.
    editor.recordEdit();
    stopPlayback();
    // The callback owns a copy of the deletion and so does not depend on this function's local
    // variable.
    editor.baseTrack().applyBaseTimelineEdit(
        deletion->edit, baseline, [removal = *deletion](const std::optional<SubtitleTrack>& track) {
            return removal.subtitlesBeforeEdit(track);
        });
    const std::optional<BaseTimeline>& edited = editor.baseTimeline.get();
    // The playhead may lie past the shortened end: at 58 with a new duration of 55, the lookup
    // uses 55. The main-track clip found there becomes the selection, and the selection is cleared
    // when there is none.
    const auto location =
        edited ? edited->mapping(std::min(editor.currentTime.get(), editor.duration()))
               : std::nullopt;
    editor.setSelectedTimelineID(location ? std::optional(location->slice.spanID) : std::nullopt,
                                 TimelineSelection::Kind::base);
    transcriptMontageNotice = notice(*deletion);
    // The preview is prepared last, once the edited timeline is in place.
    editor.transport().prepareVideoAudioPreview();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void TranscriptEditing::clearDocument() {
    showsTranscriptEditor = false;
    transcriptMontageNotice = std::nullopt;
    // Lowering the flag drops the cache only if the window was open, so a document built while it
    // was closed has to be dropped here.
    cache.reset();
}

QStringList TranscriptEditing::checkInvariants() const {
    QStringList broken;
    // The session ID changes in two places, and each one also drops or replaces the cache; a
    // mismatch means a new path forgot to.
    if (cache && cache->document.contextID != sessionID)
        broken << QStringLiteral("the cached transcript belongs to the current session");
    return broken;
}

} // namespace morvane

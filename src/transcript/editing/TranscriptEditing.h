#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/ObservableObject.h"
#include "timeline/BaseTimeline.h"
#include "transcript/TranscriptMontageDocument.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace morvane {

class EditorViewModel;
class SubtitleEditing;

// Editing the video by its transcript, as a part of the editor model: the transcript editor's flag
// and status line, the session that documents are built in, and the three cuts, each one undoable
// edit of the main track that re-times the subtitles and every effect. GUI thread only.
//
// Commands (each refusal changes nothing, records no undo step and explains itself in
// transcriptMontageNotice):
//   presentTranscriptEditor          opens the editor; the notice says when the word timings
//                                    cannot be used
//   regenerateTranscriptForMontage   closes the editor and recognises IN–OUT again; the editor
//                                    reopens when recognition succeeds
//   transcriptTogglePlayback         plays or stops the selection inside the editor
//   deleteTranscriptWords            cuts the selected words and pauses
//   deleteTranscriptRange            cuts a hand-marked interval around selected words
//   shortenTranscriptPause           shortens one pause to a retained length
// A cut is refused when the document the window holds is no longer the current one (another
// session, track, IN, OUT, montage or source file).
class TranscriptEditing : public EditorComponent {
public:
    using Document = TranscriptMontageDocument;
    using Selection = TranscriptMontageDocument::Selection;

    TranscriptEditing(EditorContext& context, SubtitleEditing& subtitle);

    // --- Published state ---------------------------------------------------------------
    // The transcript editor window is shown (a modal window: the editor is busy meanwhile).
    // Every change of value begins a new session; closing stops playback.
    Published<bool, TranscriptEditing> showsTranscriptEditor;
    // The editor's one status or refusal line.
    Published<std::optional<QString>, TranscriptEditing> transcriptMontageNotice;

    // --- Documents ----------------------------------------------------------------------
    // The document of the current track, IN–OUT and montage, built when the cached one no
    // longer matches (a new session begins then, so selections from before are refused). The
    // window calls it on every update; none without a subtitle track.
    const Document* ensureTranscriptDocument();
    // The cached document while it still matches the current state; none otherwise.
    const Document* transcriptDocument() const;
    const QUuid& transcriptSessionID() const { return sessionID; }
    bool isProcessingTranscript() const;

    // --- Commands -----------------------------------------------------------------------
    // A source, no job, no other modal tool, a current document whose track's word timings
    // were recognised from this file, through this montage and from the chosen audio stream.
    bool canEditTranscript() const;
    bool canRegenerateTranscript() const;
    void presentTranscriptEditor();
    void closeTranscriptEditor();
    void regenerateTranscriptForMontage();
    // Inside the open editor: stops playback, or plays IN–OUT from the playhead (from IN when
    // the playhead is outside it).
    void transcriptTogglePlayback();
    bool deleteTranscriptWords(const Selection& selected, const Document& document);
    bool deleteTranscriptRange(const BaseTimelineRange& range, const Selection& selected,
                               const Document& document);
    bool shortenTranscriptPause(const TranscriptMontageToken::ID& pauseID, double retainedDuration,
                                const Document& document);

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    struct Cache {
        Document document;
        std::optional<BaseTimeline> timeline;
        QString clockIdentity;
    };

    EditorViewModel& model() const { return context.document; }
    SubtitleEditing& subtitles() const { return subtitleEditing; }
    void editorShownChanged(bool previous);
    bool cacheMatches() const;
    double sourceDuration() const;
    bool performTranscriptMontageEdit(
        const Document& document,
        const std::function<TranscriptMontageDeletion(const BaseTimeline& timeline)>& makeDeletion,
        const std::function<QString(const TranscriptMontageDeletion& deletion)>& notice);
    void stopPlayback();

    EditorContext& context;
    SubtitleEditing& subtitleEditing;
    QUuid sessionID = QUuid::createUuid();
    std::optional<QString> sessionSourceIdentity;
    std::optional<Cache> cache;
};

} // namespace morvane

#pragma once

#include "platform/av/Player.h"
#include "timeline/BaseTimelineRange.h"
#include "transcript/TranscriptMontageDocument.h"
#include "transcript/TranscriptWaveformContext.h"
#include "transcript/TranscriptWaveformFocus.h"
#include "transcript/editing/TranscriptWaveformModel.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace morvane {

class EditorViewModel;
class TranscriptEditing;
class TranscriptMontageFooter;
class TranscriptWordTextView;

// The "Монтаж по тексту" window (1000×700, window-modal), shown by the main window while the
// editor's `showsTranscriptEditor` is set: the recognised words and pauses of IN–OUT as a
// selectable text beside the editor's own preview, a transport row, and the footer that cuts the
// selection, shortens one pause or cuts a hand-marked interval. The window keeps only its
// selection and the typed values of its fields; the text is the editor's current transcript
// document (asked for again on every change of the model) and every change of the project or
// the playhead goes through an editor command. "Готово" and Escape close it (`reject`), except
// while a job of the editor runs; it never closes itself otherwise. GUI thread only.
class TranscriptMontageView : public QDialog {
    Q_OBJECT
public:
    using Document = TranscriptMontageDocument;
    using Selection = TranscriptMontageDocument::Selection;
    using Token = TranscriptMontageToken;

    // What the window keeps between refreshes; it starts afresh with every window.
    struct State {
        // The selected words and pauses as the text last reported them.
        Selection selected;
        // How much video cutting the selection removes, in seconds.
        double selectedDuration = 0;
        // Why the cut rule refuses the selection.
        std::optional<QString> selectionError;
        std::int64_t selectedWordCount = 0;
        std::int64_t selectedPauseCount = 0;
        // The pause when it alone is selected.
        std::optional<Token> selectedPause;
        // The typed length of silence to keep of `selectedPause`.
        QString pauseDurationDraft = QStringLiteral("0,250");
        // The hand-marked range editor is open.
        bool showsManualBoundaries = false;
        QString manualStartDraft;
        QString manualEndDraft;
        // The player's stop at the end of a hand-marked range being played.
        std::optional<av::Player::BoundaryObserver> manualPlaybackObserver;
        bool isPreviewingManualRange = false;
        // What the waveform strip shows, and the audio it loads.
        std::optional<TranscriptWaveformFocus> manualFocus;
        std::optional<TranscriptWaveformContext> manualWaveformContext;
        // The exact timecode fields are expanded.
        bool showsPreciseBoundaries = false;
    };

    TranscriptMontageView(EditorViewModel& model, TranscriptEditing& transcript,
                          QWidget* parent = nullptr);
    ~TranscriptMontageView() override;

    // Shows the editor's one preview in the preview column while the window lives; `giveBack`
    // gets it back when the window goes, so that nothing is decoded twice.
    void borrowPreview(QWidget* preview, std::function<void(QWidget*)> giveBack);

    // "Готово" and Escape: closes the window unless a job of the editor runs.
    void reject() override;
    // Reads the model and the window's state into every part of the window.
    void refresh();

    // --- Operations -----------------------------------------------------------------------
    // The text's selection changed to `ids`: a different set closes the hand-marked range
    // editor; counts, the pause and what a cut removes are measured again.
    void updateSelection(const Selection& ids);
    // The delete keys and "Вырезать выделенное": cuts the selection, or opens the hand-marked
    // range editor for a selection that only hand-marking can cut; nothing while it is open.
    void deleteSelection();
    void clearSelection();
    // Ends a hand-marked range being played, pausing where the playhead stands.
    void stopManualPreview();
    void togglePlayback();
    // Moves the playhead after ending a range being played.
    void seek(double time);
    // Closes the hand-marked range editor and forgets its strip.
    void closeManualBoundaries();

    // --- Derived values -------------------------------------------------------------------
    std::optional<QString> unavailableReason() const;
    bool canMarkManualBoundaries() const;
    bool canDelete() const;
    // The typed hand-marked range once it is valid for the selection (and inside the strip's
    // window when there is a strip).
    std::optional<BaseTimelineRange> manualRange() const;
    // The document the window shows; null without one.
    const Document* document() const;
    bool isProcessingTranscript() const;

    const State& state() const { return current; }
    TranscriptWordTextView& wordText() const { return *words; }
    TranscriptMontageFooter& footer() const { return *bottom; }
    TranscriptWaveformModel& manualWaveform() { return waveform; }
    QWidget* previewHolder() const { return previewBox; }

private:
    TranscriptEditing& transcript() const { return transcriptEditing; }
    QWidget* makeHeader();
    QWidget* makePreviewColumn();
    QWidget* makeTranscriptColumn();
    void refreshPreviewColumn();
    void refreshTranscriptColumn(const Document* shown);
    // Empties the selection and closes the hand-marked range editor, without refreshing.
    void forgetSelection();
    // Starts loading the strip's waveform when its audio request changed.
    void prepareWaveform();
    std::optional<QString> notice(const Document* shown) const;

    EditorViewModel& model;
    TranscriptEditing& transcriptEditing;
    State current;
    // Declared before the footer, whose strip draws it.
    TranscriptWaveformModel waveform;
    // The document last shown, to tell when it changes.
    std::optional<Document> shownDocument;
    bool displayed = false;
    QString preparedWaveformKey;
    QPointer<QWidget> borrowed;
    QSize borrowedMinimum;
    std::function<void(QWidget*)> returnPreview;

    QPushButton* undo;
    QPushButton* redo;
    QPushButton* done;
    QWidget* previewBox;
    QWidget* transport;
    QPushButton* back;
    QPushButton* play;
    QPushButton* forward;
    QLabel* playhead;
    QLabel* range;
    QLabel* rangeDuration;
    QPushButton* regenerate;
    QLabel* counts;
    QStackedWidget* body;
    TranscriptWordTextView* words;
    QWidget* noticeBox;
    QLabel* noticeText;
    QWidget* progressRow;
    QLabel* progressText;
    TranscriptMontageFooter* bottom;
};

} // namespace morvane

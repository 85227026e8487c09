#pragma once

#include "transcript/views/TranscriptMontagePanel.h"
#include "transcript/views/TranscriptMontageView.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace morvane {

class TranscriptEditing;

class EditorViewModel;
class TranscriptWaveformEditor;

// The bottom of the transcript window: the selection row (what is selected, what a cut removes,
// the editor's notice, "Разметить границы…" and "Вырезать выделенное"); the hand-marked range
// editor (the waveform strip, exact timecode fields, listening to the range and cutting it); and
// the row that shortens the one selected pause to a typed length. It reads and writes the
// window's state and uses the window's operations; the cuts are editor commands. GUI thread
// only.
class TranscriptMontageFooter : public TranscriptMontagePanel {
    Q_OBJECT
public:
    using State = TranscriptMontageView::State;
    using Token = TranscriptMontageToken;

    TranscriptMontageFooter(EditorViewModel& model, TranscriptEditing& transcript,
                            TranscriptMontageView& window, State& state, QWidget* parent = nullptr);

    void refresh();

    // Why the typed length cannot shorten `pause`; none when it can or nothing is typed.
    std::optional<QString> pauseDraftIssue(const Token& pause) const;

    // --- Actions ----------------------------------------------------------------------------
    // "Сократить паузу" and Return in the length field.
    void shortenPause();
    // "Разметить границы…" and the delete keys on a selection that only hand-marking can cut:
    // opens the editor with the suggested interval and, where the audio can be found, a strip.
    void beginManualBoundaries();
    // "Прослушать" / "Остановить": plays the range and stops at its end, or stops.
    void previewManualRange();
    // "Вырезать по границам".
    void deleteManualRange();

    TranscriptWaveformEditor* strip() const { return waveformEditor; }

private:
    QWidget* makeSelectionRow();
    QWidget* makeManualEditor();
    QWidget* makePauseRow();
    QWidget* boundaryField(const QString& label, QLineEdit*& field, const QString& identifier,
                           QString State::*draft);
    // A new entry of the start or the end of the range: a preview that runs ends.
    void setManualDraft(QString State::*draft, const QString& text);
    void refreshManualEditor();
    void refreshPauseRow();

    EditorViewModel& model;
    TranscriptEditing& transcript;
    TranscriptMontageView& window;
    State& state;

    QLabel* summary;
    QLabel* notice;
    QPushButton* beginManual;
    QPushButton* deleteSelected;

    QWidget* manualEditor;
    TranscriptWaveformEditor* waveformEditor;
    QToolButton* preciseToggle;
    QWidget* preciseRow;
    QLineEdit* startField;
    QLineEdit* endField;
    QLabel* rangeText;
    QPushButton* listen;
    QPushButton* cutRange;

    QWidget* pauseRow;
    QLabel* pauseLabel;
    QLineEdit* pauseField;
    QPushButton* shorten;
    QLabel* pauseHint;
};

} // namespace morvane

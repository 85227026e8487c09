#pragma once

#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleCueDraft.h"

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace morvane {

class SubtitleEditing;

class EditorViewModel;

// One line of the subtitle editor sheet: its start and end as typed timecodes, its text, and
// "Применить", the (hidden) typography button and the delete button. What the fields show is
// the line's draft, which the sheet owns: the row reads the sheet's entry through
// `Draft::stored` (without one, the line's fresh draft) and every edit writes it through
// `Draft::write`. Applying
// (the button, or Return in the text) stores the three texts through the editor; a refusal shows
// the orange message and keeps the draft. When the sheet shows the row a line that differs from
// the one it showed (applied, undone, changed elsewhere), the draft becomes that line's fresh
// draft and the refusal is forgotten; this does not happen when the row is first shown.
class SubtitleCueRow : public QFrame {
    Q_OBJECT
public:
    struct Draft {
        std::function<std::optional<SubtitleCueDraft>()> stored;
        std::function<void(const SubtitleCueDraft&)> write;
    };

    SubtitleCueRow(EditorViewModel& model, SubtitleEditing& subtitles, const SubtitleCue& cue,
                   Draft draft, std::function<void()> onTypography, QWidget* parent = nullptr);

    void setCue(const SubtitleCue& cue);
    const SubtitleCue& cue() const { return shown; }
    // The draft differs from the line, string by string.
    bool changed() const;
    // The last apply of this row was refused.
    bool isInvalid() const { return invalid; }
    void apply();

    QLineEdit& startField() { return *start; }
    QLineEdit& endField() { return *end; }
    QPlainTextEdit& textField() { return *text; }
    QPushButton& applyButton() { return *applyAction; }
    QPushButton& typographyButton() { return *typography; }
    QPushButton& removeButton() { return *remove; }
    QLabel& status() { return *statusLine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fields from the draft (only where they differ, so typing keeps its cursor), the
    // status line and the buttons.
    void showDraft();
    SubtitleCueDraft current() const;
    void edited();
    void fitText();

    EditorViewModel& model;
    SubtitleEditing& subtitles;
    SubtitleCue shown;
    Draft draft;
    bool invalid = false;
    bool showing = false;
    QLineEdit* start;
    QLineEdit* end;
    QPlainTextEdit* text;
    QPushButton* typography;
    QPushButton* applyAction;
    QPushButton* remove;
    QLabel* statusLine;
};

} // namespace morvane

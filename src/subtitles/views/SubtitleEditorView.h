#pragma once

#include "subtitles/SubtitleCueDraft.h"
#include "subtitles/SubtitleTrack.h"

#include <QDialog>
#include <QUuid>

#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class SubtitleAppearanceToggles;
class SubtitleCueRow;
class SubtitleDisplayModeControl;
class SubtitleEditing;
class SubtitlePositionControl;
class SubtitleSizeControl;
class SubtitleStylePicker;
class SubtitleWordTimingControl;

// The subtitle editor sheet (850×650, window-modal), shown by the window while the editor's
// `showsSubtitleEditor` is set: every line of the selection's track as an editable row, the
// track-wide style, adding lines, and the editor's undo and redo. Typed edits stay drafts of the
// sheet (one per line id, kept for the sheet's life) until a row is applied or "Готово" applies
// every changed row at once as one undo step. "Готово" closes the sheet only when the editor
// stored the result; a draft whose time does not read, an invalid result or a refusal by the
// editor (a job running) keeps the sheet open with its drafts and the message under the list.
// Escape and closing the window run "Готово"; nothing else dismisses the sheet. Rows are built
// as the list scrolls to them and are updated in place, so typing keeps its focus while the
// model changes.
class SubtitleEditorView : public QDialog {
    Q_OBJECT
public:
    SubtitleEditorView(EditorViewModel& model, SubtitleEditing& subtitles,
                       QWidget* parent = nullptr);

    void reject() override;
    void refresh();

    // The row of a line while it is built.
    SubtitleCueRow* row(const QUuid& cue) const;
    const std::map<QUuid, SubtitleCueDraft>& drafts() const { return edits; }
    bool validationError() const { return refused; }

    // "Готово" without a line, or the row's typography button with its line: every changed
    // row is applied, the sheet closes and, with a line, its typography opens.
    void finishEditing(const std::optional<QUuid>& typographyCue = std::nullopt);

    SubtitleSizeControl& sizeControl() { return *textSize; }
    SubtitlePositionControl& positionControl() { return *position; }
    SubtitleDisplayModeControl& displayModeControl() { return *displayMode; }
    SubtitleAppearanceToggles& appearanceToggles() { return *appearance; }
    SubtitleWordTimingControl& wordTimingControl() { return *wordTiming; }
    SubtitleStylePicker& colorPicker() { return *color; }

private:
    SubtitleEditing& subtitles() const { return subtitleEditing; }
    QWidget* makeStyleBlock(const SubtitleStyle& style);
    void showStyle(const SubtitleTrack& track);
    void showRows(const SubtitleTrack& track);
    // Builds the next rows once the list is scrolled near its end.
    void followScroll();
    void changeStyle(const std::function<void(SubtitleStyle&)>& edit);

    EditorViewModel& model;
    SubtitleEditing& subtitleEditing;
    std::map<QUuid, SubtitleCueDraft> edits;
    bool refused = false;
    // How many leading lines have rows.
    std::size_t built = 0;
    std::size_t shownCues = 0;
    std::map<QUuid, SubtitleCueRow*> rows;

    QPushButton* undo;
    QPushButton* redo;
    QLabel* emptyState;
    QWidget* trackArea;
    QWidget* styleBlock;
    SubtitleSizeControl* textSize;
    SubtitleStylePicker* color;
    SubtitlePositionControl* position;
    QCheckBox* outline;
    SubtitleWordTimingControl* wordTiming;
    SubtitleDisplayModeControl* displayMode;
    SubtitleAppearanceToggles* appearance;
    QLabel* timingNote;
    QScrollArea* list;
    QVBoxLayout* listColumn;
    QLabel* refusal;
    QLabel* summary;
};

} // namespace morvane

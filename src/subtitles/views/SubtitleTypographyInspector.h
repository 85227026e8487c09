#pragma once

#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleStyle.h"
#include "text/VideoTextOverlay.h"

#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace morvane {

class EditorColorButton;
class EditorViewModel;
class FilledValueControl;
class ForegroundEditing;
class LatticeProgressPanel;
class PairedIconValueControl;
class SubtitleEditing;

// "Сборка фразы": the panel that styles the word blocks of the cue open for typography
// (`editedSubtitleCue`), shown by the subtitles inspector in place of its body. It is made for
// one cue id: another cue gets a new panel, so merge mode never carries over.
//
// Top to bottom: the title and "Готово", the cue's text, a hint, the grid of block buttons
// (columns of at least 85 points, spacing 5; "subtitleTypography.block.<first word>"), the merge
// controls ("subtitleTypography.startMerge", "subtitleTypography.confirmMerge",
// "subtitleTypography.cancelMerge", the gap hint "subtitleTypography.mergeGap"), and in normal
// mode for the selected block (the editor's, else the first): "subtitleTypography.split", the
// colour, size, position, entry animation ("subtitleTypography.animation"), show time
// ("subtitleTypography.timing") and, for "Свой интервал", the show range; the subject controls
// ("subtitleTypography.chooseForeground", "subtitleTypography.behind",
// "subtitleTypography.reselect", "subtitleTypography.removeForeground", the review line
// "subtitleTypography.review" and the notice "subtitleTypography.notice"); and "Вернуть обычный
// показ" ("subtitleTypography.plain"). Unset block fields show the laid-out block's values
// (36, white and the centre without one). Every change is a command; each scrub and each visit
// of the colour picker is one undo step. It keeps only the merge marks and redraws from the
// model's published state. Without typography, a track or media facts it shows nothing.
// While the subject of this line is being prepared or tracked, a progress panel
// ("subtitleTypography.progress": the operation, its share done and "Отмена", which stops the
// cut-out flow) stands above the panel; while the editor is busy the rest of the panel is
// disabled.
class SubtitleTypographyInspector : public QWidget {
    Q_OBJECT
public:
    // Without `foreground` the subject controls stay hidden.
    SubtitleTypographyInspector(EditorViewModel& model, SubtitleEditing& subtitles,
                                ForegroundEditing* foreground, const QUuid& cueID,
                                QWidget* parent = nullptr);

    const QUuid& cueID() const { return cue; }
    // The subject of this line is being prepared or tracked: the progress panel shows, and its
    // "Отмена" has to stay usable while the editor is busy.
    bool showsSubjectProgress() const;
    // Shows the model's state.
    void refresh();

    // Merge mode's marks: none in normal mode.
    const std::optional<QSet<QUuid>>& mergeMarks() const { return mergeSelection; }
    // The block the controls edit.
    std::optional<QUuid> shownBlockID() const;

    // The frame size the blocks are laid out for: the vertical plan's output, else the media
    // made even.
    QSize frameSize() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What one redraw works from.
    struct Facts {
        SubtitleCue cue;
        SubtitleStyle style;
        std::vector<VideoTextOverlay> layout;
    };
    std::optional<Facts> facts() const;

    void rebuildGrid(const Facts& facts, const std::optional<QUuid>& chosen);
    void placeGrid();
    void select(const QUuid& block);
    void refreshBlockControls(const Facts& facts, const SubtitleBlock& block);
    void refreshForeground(const Facts& facts, const SubtitleBlock& block);
    void changeBlock(const std::function<void(SubtitleBlock&)>& change);
    // Opens or closes a scrub (one undo step).
    void scrub(bool editing);

    EditorViewModel& model;
    SubtitleEditing& subtitles;
    ForegroundEditing* foreground;
    QUuid cue;
    std::optional<QSet<QUuid>> mergeSelection;
    std::vector<QUuid> shownIDs;
    std::optional<QUuid> shownBlock;
    bool refreshing = false;

    LatticeProgressPanel* progress;
    QWidget* content;
    QLabel* cueText;
    QLabel* hint;
    QWidget* grid;
    QGridLayout* gridLayout;
    std::vector<QPushButton*> blockButtons;
    QStringList gridState;
    QPushButton* startMerge;
    QWidget* mergeRow;
    QPushButton* confirmMerge;
    QLabel* mergeGap;
    QWidget* blockControls;
    QPushButton* splitButton;
    EditorColorButton* color;
    FilledValueControl* size;
    PairedIconValueControl* position;
    QComboBox* animation;
    QComboBox* timing;
    PairedIconValueControl* showRange;
    QPushButton* chooseForeground;
    QCheckBox* behind;
    QWidget* maskRow;
    QPushButton* reselect;
    QLabel* review;
    QLabel* notice;
};

} // namespace morvane

#pragma once

#include "controls/StyledTextEditor.h"
#include "text/VideoTextOverlay.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class LatticeProgressPanel;
class StyleEditor;
class VideoTextEditing;
class VideoOverlayTransformControls;
class VideoTextTimingSection;

// The text page of the inspector: "Добавить текст", one row per text of the selection (select,
// enable or disable from the context menu, delete) and, for the selected text, its characters
// in a styled editor, the typography and plate sections, the timing section, the tracking
// section's place and the on-video edit button. It keeps no copy of a text: every control looks
// the text up by id when it acts, changes a copy and hands it to the text commands.
//
// The typing session: every keystroke typed into one text between two finishing events (the
// finish-entry notification, the editor losing the focus, undo or redo from inside it, a gesture
// of another control, the page being hidden) is one undo step. Input that arrives for a text
// other than the one the editor was filled with, or while the editor is busy, is dropped and
// the editor shows the stored text again.
//
// Object names: "videoText.progress", "videoText.editing", "videoText.add", "videoText.rows",
// "videoText.row" (per text, with "videoText.select", "videoText.paused" and
// "videoText.remove" inside), "videoText.hint", "videoText.selected", "videoText.editor",
// "videoText.colorHint", "videoText.edit", "videoText.notice".
class VideoTextInspector : public QWidget {
    Q_OBJECT
public:
    using Range = StyledTextEditor::Selection;

    VideoTextInspector(EditorViewModel& model, VideoTextEditing& texts, QWidget* parent = nullptr);
    ~VideoTextInspector() override;

    void refresh();

    // The row title of a text at its 1-based position: its first line when it has characters
    // other than white space, else "Текст " and the position.
    static QString title(const VideoTextOverlay& text, int number);

    // The typing session.
    void synchronizeTextDraft();
    void beginTyping(const QUuid& id);
    void endTyping();
    void acceptTextInput(const QString& text);
    const std::optional<QUuid>& typingID() const { return typing; }
    const Range& selectedTextRange() const { return selectedRange; }
    const Range& formattingRange() const { return formatting; }

    // The parts of the selected text's block; null while no text is selected.
    StyledTextEditor* textEditor() const { return editor; }
    StyleEditor* styleEditor() const { return style; }
    VideoTextTimingSection* timingSection() const { return timing; }

    // Cancels the running tracking analysis ("Отмена" of the progress panel).
    std::function<void()> cancelTracking;
    // The rows other features add to the selected text's block, each made for the text's id
    // when another text is selected: the subject-in-front block at the end of the typography
    // section, and the tracking section after the timing section.
    std::function<QWidget*(const QUuid& id, QWidget* parent)> makeForegroundBlock;
    std::function<QWidget*(const QUuid& id, QWidget* parent)> makeTrackingSection;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRows(const CowVector<VideoTextOverlay>& list, const std::optional<QUuid>& selected);
    QWidget* makeRow(const QUuid& id);
    void buildSelected(const VideoTextOverlay& text);
    void refreshSelected(const VideoTextOverlay& text);
    void refreshTextColor(const VideoTextOverlay& text);
    void refreshColorHint();
    // Puts the stored text back into the editor, once the current event is over.
    void restoreEditorLater();
    void finishTextEntry();
    // The gesture bracket of the sections' continuous controls.
    void editing(bool began);
    // The text of that id as stored now, changed by `change`, to the update command; nothing
    // when it is gone.
    void write(const QUuid& id, const std::function<void(VideoTextOverlay&)>& change);
    std::optional<VideoTextOverlay> stored(const QUuid& id) const;

    EditorViewModel& model;
    VideoTextEditing& texts;

    // View state of the typing session (GUI thread).
    std::optional<QUuid> typing;
    QString textDraft;
    std::optional<QUuid> draftOverlayID;
    Range selectedRange;
    Range formatting;
    std::optional<QUuid> lastSelectedID;
    bool restoreQueued = false;

    LatticeProgressPanel* progress;
    QWidget* editingBlock;
    QPushButton* add;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, QWidget*> rows;
    QLabel* hint;
    QVBoxLayout* selectedSlot;
    QWidget* editButtonHost;
    QPushButton* editButton;
    QWidget* notice;
    QLabel* noticeText;

    // The selected text's block and its parts; null while none is shown.
    QUuid shownID;
    QWidget* selectedBlock = nullptr;
    StyledTextEditor* editor = nullptr;
    QLabel* colorHint = nullptr;
    StyleEditor* style = nullptr;
    VideoOverlayTransformControls* transform = nullptr;
    VideoTextTimingSection* timing = nullptr;
};

} // namespace morvane

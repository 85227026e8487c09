#pragma once

#include "audio/VideoAudioClip.h"

#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class LatticeProgressPanel;
class VideoAudioClipRow;
class VideoAudioDuckingSection;
class VideoAudioEditing;
class VideoAudioRenamePopover;
class VideoAudioTimingSection;

// The "АУДИО" page of the inspector: the audio preparation's progress, the switch of the main
// video's own sound, "Добавить аудиофайл…", the primary soundtrack's row, one row per added clip
// of the selection and the settings of the selected item (its file, volume, timing and
// side-chain ducking); below them the audio notice and the export's audio issue with "Подготовить
// звук заново". The page changes nothing itself: every change is a command of the added-audio
// component. Its own state is the rename of one clip in a popover.
//
// Text entry: a selection, the start of a rename and the start of a continuous adjustment first
// post "Morvane.VideoAudio.finishEntry" and give the focus back to the timeline; on that
// notification an open rename ends (its adjustment closes). A change of the selected audio item
// leaves the rename without closing its adjustment (the next command closes it); hiding the
// page ends an open rename and any adjustment left open.
//
// Object names: "videoAudio.originalSound", "videoAudio.import", "videoAudio.primary",
// "videoAudio.hint", "videoAudio.primaryText", "videoAudio.fileName", "videoAudio.gain",
// "videoAudio.partsNote", "videoAudio.notice", "videoAudio.exportIssue", "videoAudio.prepare",
// "videoAudio.progress", "videoAudio.content".
class VideoAudioInspector : public QWidget {
    Q_OBJECT
public:
    VideoAudioInspector(EditorViewModel& model, VideoAudioEditing& audio,
                        QWidget* parent = nullptr);
    ~VideoAudioInspector() override;

    // Shows the model's state.
    void refresh();
    // Starts renaming a clip of the selection.
    void beginRename(const QUuid& id);

    // The row of an added clip, or null.
    VideoAudioClipRow* row(const QUuid& id) const;
    VideoAudioRenamePopover& renamePopover() { return *popover; }
    VideoAudioDuckingSection& duckingSection() { return *ducking; }
    const std::optional<QUuid>& renamingID() const { return renaming; }
    bool isNameEditing() const { return nameEditing; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRows(const std::vector<VideoAudioClip>& clips,
                     const std::optional<QUuid>& selected);
    void refreshSelected(const std::optional<VideoAudioClip>& clip);
    // The bracket of the page's fields: an open entry ends and the adjustment opens; it closes
    // at the end.
    void fieldEditingChanged(bool began);
    void selectClip(const QUuid& id);
    void toggleEnabled(const QUuid& id);
    void renameEdited(const QString& text);
    // Leaves the rename; closes its adjustment when `closing` (Return, "Готово", the popup
    // closed by the user, the notification that ends every entry, hiding the page); a change of
    // the selected item leaves it open for the next command to close.
    void leaveRename(bool closing);

    EditorViewModel& model;
    VideoAudioEditing& audio;
    std::optional<QUuid> renaming;
    bool nameEditing = false;
    // The selected audio id the page last showed (the selection handler runs on a change).
    std::optional<QUuid> shownSelection;

    LatticeProgressPanel* progress;
    QWidget* content;
    QCheckBox* originalSound;
    QPushButton* importButton;
    QPushButton* primaryRow;
    QLabel* primaryDucking;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, VideoAudioClipRow*> rows;
    QLabel* hint;
    QLabel* primaryText;
    QLabel* fileName;
    FilledValueControl* gain;
    VideoAudioTimingSection* timing;
    QLabel* partsNote;
    VideoAudioDuckingSection* ducking;
    QWidget* notice;
    QLabel* noticeText;
    QWidget* exportIssue;
    QLabel* exportIssueText;
    QPushButton* prepare;
    VideoAudioRenamePopover* popover;
    // The clip whose settings are shown.
    QUuid shownClip;
};

} // namespace morvane

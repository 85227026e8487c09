#pragma once

#include "media/VideoMediaMode.h"
#include "media/VideoMediaOverlay.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class ScrubbableTimeField;
class SegmentedPicker;
class VideoMediaEditing;
class VideoOverlayTransformControls;
class WebcamRecordingEditing;

// The media page of the inspector: the heading, the webcam section's place, the add menu
// ("Открыть файл…", "Буфер обмена"), "Читаю медиа…" while a file is probed, one row per inserted
// picture or video of the selection (a click selects it, the bin removes it) and the editor of
// the selected one: name, placement, size, shadow, rounding, rotation and centre, the cut-out
// places, entrance and exit, the source area, sound and volume, start and end, the local zoom and
// editing on the video. The page keeps no copy of an overlay: every control looks the overlay up
// by id when it acts, changes one field of a copy and hands it to the media commands; a change
// to an overlay that is gone does nothing. A drag, a key step or a typed entry of a numeric
// control or time field is one adjustment (one undo step); so is one naming, from the first
// typed character until Return or the focus leaving the field. The whole media part is locked
// while the editor is busy; hiding the page ends an open adjustment.
//
// Object names: "media.header", "media.webcam", "media.controls", "media.add", "media.reading",
// "media.rows", "media.row" (per overlay, with "media.select" and "media.remove" inside),
// "media.hint", "media.editor", "media.name", "media.mode", "media.size", "media.shadow",
// "media.cornerRadius", "media.transform", "media.backgroundRemoval", "media.foreground",
// "media.entrance", "media.exit", "media.crop", "media.sound", "media.volume", "media.start",
// "media.end", "media.zoom" (with "media.zoomTitle", "media.zoomScale", "media.zoomStart",
// "media.zoomEnd" and "media.zoomRemove" inside), "media.edit".
class VideoMediaInspector : public QWidget {
    Q_OBJECT
public:
    VideoMediaInspector(EditorViewModel& model, VideoMediaEditing& media,
                        WebcamRecordingEditing& webcam, QWidget* parent = nullptr);
    ~VideoMediaInspector() override;
    // The page for the editor's own media and webcam components.
    static VideoMediaInspector* forEditor(EditorViewModel& model, VideoMediaEditing& media,
                                          QWidget* parent = nullptr);

    void refresh();

    // The webcam section, shown above the media part when no ordinary overlay is selected or
    // while a camera file is read; the section decides for itself what it allows.
    void setWebcamSection(QWidget* section);
    // The blocks other features add to the selected overlay's editor, after the rotation
    // section: background removal, then the subject in front. Each is made for the overlay's
    // id when another overlay is selected.
    std::function<QWidget*(const QUuid& id, QWidget* parent)> makeBackgroundRemovalControls;
    std::function<QWidget*(const QUuid& id, QWidget* parent)> makeForegroundControls;

    // The segments of the placement picker: full frame, picture in picture, and the block
    // panel while `allowsBlock`.
    static std::vector<VideoMediaMode> offeredModes(bool allowsBlock);

    // The editor of the selected overlay, null while none is shown.
    QWidget* editor() const { return shownEditor; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRows(const std::vector<VideoMediaOverlay>& overlays,
                     const std::optional<QUuid>& selected);
    void buildEditor(const VideoMediaOverlay& overlay);
    void refreshEditor(const VideoMediaOverlay& overlay);
    void refreshModes(const VideoMediaOverlay& overlay);
    FilledValueControl* slider(const QString& title, double lower, double upper,
                               const QString& unit, double multiplier,
                               const std::function<void(double)>& changed, QWidget* parent);
    ScrubbableTimeField* timeField(const QString& label, QWidget* parent);
    // The write of one field: the overlay of the editor as it is stored now, changed by
    // `change`, to the update command; nothing when the overlay is gone.
    void write(const std::function<void(VideoMediaOverlay&)>& change);
    // The bracket of a continuous edit.
    void adjust(bool began, bool pausesPlayback = true);
    void endNaming();

    EditorViewModel& model;
    VideoMediaEditing& media;
    WebcamRecordingEditing& webcam;

    QWidget* webcamSlot;
    QVBoxLayout* webcamColumn;
    QWidget* controls;
    QToolButton* add;
    QWidget* reading;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, QWidget*> rows;
    QLabel* hint;
    QVBoxLayout* editorSlot;

    // A naming run is open: the first typed character began an adjustment.
    bool naming = false;

    // The editor of the shown overlay and its controls; all null while none is shown.
    QUuid shownID;
    QWidget* shownEditor = nullptr;
    QLineEdit* name = nullptr;
    QWidget* modeHost = nullptr;
    SegmentedPicker* mode = nullptr;
    std::vector<VideoMediaMode> shownModes;
    FilledValueControl* size = nullptr;
    QCheckBox* shadow = nullptr;
    FilledValueControl* cornerRadius = nullptr;
    VideoOverlayTransformControls* transform = nullptr;
    QComboBox* entrance = nullptr;
    QComboBox* exit = nullptr;
    QCheckBox* sound = nullptr;
    FilledValueControl* volume = nullptr;
    ScrubbableTimeField* start = nullptr;
    ScrubbableTimeField* end = nullptr;
    QWidget* zoom = nullptr;
    FilledValueControl* zoomScale = nullptr;
    ScrubbableTimeField* zoomStart = nullptr;
    ScrubbableTimeField* zoomEnd = nullptr;
    QPushButton* edit = nullptr;
};

} // namespace morvane

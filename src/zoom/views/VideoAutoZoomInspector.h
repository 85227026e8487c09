#pragma once

#include "tracking/VideoAutoZoom.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class PairedIconValueControl;
class ScrubbableTimeField;
class SegmentedPicker;
class VideoAutoZoomEditing;
class VideoPivotControl;
class VideoTiltPad;

// The auto-zoom page of the inspector: the scope of the zoom (the whole frame or a 9:16 panel),
// "Добавить приближение", one row per zoom of the selection (on/off, select, remove) and the
// editor of the selected zoom: its panel, scale, 3D tilt (the two-axis pad, exact angles, fill,
// pivot by the control or by a click on the video), start and end, the place of the tracking
// controls, and the button that picks its centre on the video. The page keeps no copy of a zoom:
// every control looks the zoom up by its id when it acts and calls the auto-zoom commands; each
// drag of a control is one undo step. The editor is built anew whenever another zoom is
// selected. Disabled as a whole while the editor is busy or the selection is audio only.
//
// Object names: "autozoom.scope" (the picker "autozoom.scopePicker", or the caption
// "autozoom.noPanel" with "autozoom.wholeFrame"), "autozoom.add", "autozoom.rows",
// "autozoom.row" (per zoom, with "enabled", "select" and "remove" inside), "autozoom.editor",
// "autozoom.panel", "autozoom.scale", "autozoom.tilt", "autozoom.tiltControls",
// "autozoom.tilt.reset", "autozoom.tilt.pad", "autozoom.tilt.angles", "autozoom.tilt.fill",
// "autozoom.tilt.pivot", "autozoom.tilt.placePivot", "autozoom.start", "autozoom.end",
// "autozoom.tracking", "autozoom.place", "autozoom.center", "autozoom.hint".
class VideoAutoZoomInspector : public QWidget {
    Q_OBJECT
public:
    VideoAutoZoomInspector(EditorViewModel& model, VideoAutoZoomEditing& zooms,
                           QWidget* parent = nullptr);
    ~VideoAutoZoomInspector() override;

    void refresh();

    // "Центр: X % × Y %" ("Центр в блоке: " for a panel zoom), whole percentages.
    static QString centerText(const VideoAutoZoom& zoom);

    // The editor of the selected zoom, null while none is selected; the container of the
    // tracking controls inside it, rebuilt with it.
    QWidget* editor() const { return shownEditor; }
    QWidget* trackingSlot() const { return tracking; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshScope(const std::optional<VideoAutoZoom>& selected);
    void refreshRows(const CowVector<VideoAutoZoom>& zooms, const std::optional<QUuid>& selected);
    void buildEditor(const VideoAutoZoom& zoom);
    void refreshEditor(const VideoAutoZoom& zoom);
    void refreshPanelMenu(const VideoAutoZoom& zoom);
    // The shown zoom as it is now; none when it is gone.
    std::optional<VideoAutoZoom> shownZoom() const;
    // The shown zoom's tilt changed by `change`, to the tilt command; nothing without a tilt.
    void writeTilt(const std::function<void(VideoAutoZoomTilt&)>& change);
    void editing(bool began);

    EditorViewModel& model;
    VideoAutoZoomEditing& zooms;

    QWidget* scopeHost;
    SegmentedPicker* scopePicker;
    QWidget* noPanel;
    QPushButton* add;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, QWidget*> rows;
    QVBoxLayout* editorSlot;
    QLabel* hint;

    // The editor of the shown zoom and its controls; all null while none is shown.
    QUuid shownID;
    QWidget* shownEditor = nullptr;
    QWidget* panelBlock = nullptr;
    QPushButton* panelMenu = nullptr;
    FilledValueControl* scale = nullptr;
    QCheckBox* tiltSwitch = nullptr;
    QWidget* tiltControls = nullptr;
    VideoTiltPad* pad = nullptr;
    PairedIconValueControl* angles = nullptr;
    QCheckBox* fill = nullptr;
    VideoPivotControl* pivot = nullptr;
    ScrubbableTimeField* start = nullptr;
    ScrubbableTimeField* end = nullptr;
    QWidget* tracking = nullptr;
    QPushButton* place = nullptr;
    QLabel* center = nullptr;
};

} // namespace morvane

#pragma once

#include "reframe/SmartFitMode.h"
#include "reframe/SmartPanel.h"
#include "reframe/views/ReframeComponents.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class SegmentedPicker;

// One panel of the smart layout inspector: its number and title, priority up and down, delete,
// the webcam mark, fill or fit, the crop editor's button, the tracking state and zoom and, for
// a panel that is not the webcam, tracking from the playhead, a manual key and its manual keys.
// It holds no state: the inspector builds it anew for every change of the layout it shows and
// refreshes what follows the playhead with refreshTime(); the fit picker hands the chosen mode
// to `onFit`, which stores the layout with it.
class SmartPanelCard : public QWidget {
    Q_OBJECT
public:
    SmartPanelCard(EditorViewModel& model, const ReframeComponents& reframe,
                   const SmartPanel& panel, int index, int panelCount,
                   std::function<void(SmartFitMode)> onFit, QWidget* parent = nullptr);

    // The keys list scrolls past this height.
    static constexpr int keyListMaximumHeight = 96;

    // The tracking state and the buttons whose rules read the playhead.
    void refreshTime();

    const SmartPanel& shownPanel() const { return panel; }
    QToolButton& upButton() { return *up; }
    QToolButton& downButton() { return *down; }
    QToolButton& deleteButton() { return *remove; }
    SegmentedPicker& fitPicker() { return *fit; }
    QLabel& zoomLabel() { return *zoom; }
    QPushButton& cropButton() { return *crop; }
    // Present only for a panel that is not the webcam.
    QPushButton* trackButton() { return track; }
    QPushButton* manualKeyButton() { return manualKey; }
    // Present only when the panel has manual keys.
    QScrollArea* keyList() { return keys; }
    QPushButton* clearKeysButton() { return clearKeys; }
    struct KeyRow {
        QUuid id;
        QPushButton* time;
        QToolButton* remove;
    };
    const std::vector<KeyRow>& keyRows() const { return keyRowList; }
    // The tracking-state symbol; none without samples.
    QLabel* trackingState() { return tracking; }
    // Present only for a panel that is not the webcam.
    QWidget* webcamMark() { return webcam; }

private:
    // The tracking button, the manual key button and the list of manual keys.
    void addTrackingControls(QVBoxLayout& column);

    EditorViewModel& model;
    ReframeComponents reframe;
    SmartPanel panel;
    QToolButton* up;
    QToolButton* down;
    QToolButton* remove;
    SegmentedPicker* fit;
    QLabel* zoom;
    QPushButton* crop;
    QLabel* tracking = nullptr;
    QPushButton* track = nullptr;
    QPushButton* manualKey = nullptr;
    QScrollArea* keys = nullptr;
    QPushButton* clearKeys = nullptr;
    std::vector<KeyRow> keyRowList;
    // The tracking state shown, lost or not.
    std::optional<bool> shownLoss;
    QWidget* webcam = nullptr;
};

} // namespace morvane

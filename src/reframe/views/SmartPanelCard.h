#pragma once

#include "reframe/SmartFitMode.h"
#include "reframe/SmartPanel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace morvane {

class EditorViewModel;
class SegmentedPicker;

// One panel of the smart layout inspector: its number and title, priority up and down, delete,
// the webcam mark, fill or fit, the crop editor's button, the tracking state and zoom and, for
// a panel that is not the webcam, its manual keys. It holds no state: the inspector builds it
// anew for every change of the layout it shows; the fit picker hands the chosen mode to
// `onFit`, which stores the layout with it.
class SmartPanelCard : public QWidget {
    Q_OBJECT
public:
    SmartPanelCard(EditorViewModel& model, const SmartPanel& panel, int index, int panelCount,
                   std::function<void(SmartFitMode)> onFit, QWidget* parent = nullptr);

    const SmartPanel& shownPanel() const { return panel; }
    QToolButton& upButton() { return *up; }
    QToolButton& downButton() { return *down; }
    QToolButton& deleteButton() { return *remove; }
    SegmentedPicker& fitPicker() { return *fit; }
    QLabel& zoomLabel() { return *zoom; }
    // The tracking-state symbol; none without samples.
    QLabel* trackingState() { return tracking; }
    // Present only for a panel that is not the webcam.
    QWidget* webcamMark() { return webcam; }

private:
    EditorViewModel& model;
    SmartPanel panel;
    QToolButton* up;
    QToolButton* down;
    QToolButton* remove;
    SegmentedPicker* fit;
    QLabel* zoom;
    QLabel* tracking = nullptr;
    QWidget* webcam = nullptr;
};

} // namespace morvane

#pragma once

#include "reframe/StackedLayout.h"
#include "reframe/views/ReframeComponents.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class PairedIconValueControl;

// The inspector panel of the two halves: which half is on top ("Сверху"), and for each block
// its position (horizontal shift and shift toward the seam) and zoom, with a reset. Each drag on
// a value is one undo step; every change starts from the layout of the plan in force and goes
// through the editor's setStackedLayout. Disabled while the selection is exported as sound only.
// The section that hosts it hands it the layout to show (showLayout) on every change.
class StackedLayoutInspector : public QWidget {
    Q_OBJECT
public:
    StackedLayoutInspector(EditorViewModel& model, const ReframeComponents& reframe,
                           QWidget* parent = nullptr);

    void showLayout(const StackedLayout& layout);
    const StackedLayout& shownLayout() const { return layout; }

    QComboBox& topPicker() { return *picker; }
    PairedIconValueControl& position(bool isTop) { return isTop ? *topPosition : *bottomPosition; }
    FilledValueControl& zoom(bool isTop) { return isTop ? *topZoom : *bottomZoom; }
    // Puts the block's panel back to no shift and no zoom.
    void resetBlock(bool isTop);

private:
    QWidget* makeCard(bool isTop);
    // Changes one field of a block's panel in the layout of the plan in force.
    void change(bool isTop, const std::function<void(StackedPanel&)>& edit);
    void editing(bool begins);
    void refresh();

    EditorViewModel& model;
    ReframeComponents reframe;
    StackedLayout layout;
    QComboBox* picker;
    PairedIconValueControl* topPosition = nullptr;
    PairedIconValueControl* bottomPosition = nullptr;
    FilledValueControl* topZoom = nullptr;
    FilledValueControl* bottomZoom = nullptr;
    bool isShowing = false;
};

} // namespace morvane

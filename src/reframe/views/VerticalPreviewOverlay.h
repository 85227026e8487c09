#pragma once

#include "reframe/views/ReframeComponents.h"
#include <QWidget>

namespace morvane {

class EditorViewModel;
class SmartCropOverlay;
class StackedCropOverlay;
class VerticalCropOverlay;

// The 9:16 layer over the video preview (a child of the player's surface, as large as it): while
// the selection is vertical and the playhead lies within its plan, it shows the overlay of the
// plan in force — the tracked crop window, the two halves' blocks or the smart layout's panels —
// and nothing otherwise. Shown by its owner, it stays hidden while no plan is in force, so that
// a picture playing under it repaints nothing of it.
class VerticalPreviewOverlay : public QWidget {
    Q_OBJECT
public:
    VerticalPreviewOverlay(EditorViewModel& model, const ReframeComponents& reframe,
                           QWidget* parent = nullptr);

    VerticalCropOverlay& cropOverlay() { return *crop; }
    StackedCropOverlay& stackedOverlay() { return *stacked; }
    SmartCropOverlay& smartOverlay() { return *smart; }

    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    EditorViewModel& model;
    ReframeComponents reframe;
    VerticalCropOverlay* crop;
    StackedCropOverlay* stacked;
    SmartCropOverlay* smart;
    // The owner's wish, and whether a plan is in force to draw.
    bool placed = false;
    bool drawing = false;
};

} // namespace morvane

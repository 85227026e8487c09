#pragma once

#include <QWidget>

namespace morvane {

class EditorViewModel;
class SmartCropOverlay;
class StackedCropOverlay;
class VerticalCropOverlay;

// The 9:16 layer over the video preview (a child of the player's surface, as large as it): while
// the selection is vertical and the playhead lies within its plan, it shows the overlay of the
// plan in force — the tracked crop window, the two halves' blocks or the smart layout's panels —
// and nothing otherwise.
class VerticalPreviewOverlay : public QWidget {
    Q_OBJECT
public:
    explicit VerticalPreviewOverlay(EditorViewModel& model, QWidget* parent = nullptr);

    VerticalCropOverlay& cropOverlay() { return *crop; }
    StackedCropOverlay& stackedOverlay() { return *stacked; }
    SmartCropOverlay& smartOverlay() { return *smart; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    EditorViewModel& model;
    VerticalCropOverlay* crop;
    StackedCropOverlay* stacked;
    SmartCropOverlay* smart;
};

} // namespace morvane

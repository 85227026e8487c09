#pragma once

#include <QWidget>

namespace morvane {

class EditorViewModel;
class StackedCropOverlay;
class VerticalCropOverlay;

// The 9:16 layer over the video preview (a child of the player's surface, as large as it): while
// the selection is vertical and the playhead lies within its plan, it shows the overlay of the
// plan in force — the tracked crop window, or the two halves' blocks — and nothing otherwise.
class VerticalPreviewOverlay : public QWidget {
    Q_OBJECT
public:
    explicit VerticalPreviewOverlay(EditorViewModel& model, QWidget* parent = nullptr);

    VerticalCropOverlay& cropOverlay() { return *crop; }
    StackedCropOverlay& stackedOverlay() { return *stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    EditorViewModel& model;
    VerticalCropOverlay* crop;
    StackedCropOverlay* stacked;
};

} // namespace morvane

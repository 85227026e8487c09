#pragma once

#include "reframe/StackedLayout.h"
#include "reframe/views/ReframeComponents.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace morvane {

class EditorViewModel;

// Lies over the video preview (a child of the player's surface, as large as it) while the plan
// in force shows two halves: the 9:16 frame fitted into the view with its top and bottom blocks
// outlined and tagged "Верх" and "Низ". Dragging a block moves that half inside it (one undo
// step per drag); every move of a drag starts from the layout the drag began with. Draws nothing
// during full-screen playback; takes no new drag while the editor is busy.
class StackedCropOverlay : public QWidget {
    Q_OBJECT
public:
    StackedCropOverlay(EditorViewModel& model, const ReframeComponents& reframe,
                       QWidget* parent = nullptr);

    // The 9:16 frame in the view, and one block of it.
    QRectF canvasRect() const;
    QRectF blockRect(bool isTop) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isFullScreen() const;
    void placeBlocks();
    void endDrag();

    EditorViewModel& model;
    ReframeComponents reframe;
    QWidget* topBlock;
    QWidget* bottomBlock;
    // The block under the pressed button and where the press was.
    std::optional<bool> pressedTop;
    QPointF pressPoint;
    // The layout when the running drag began.
    std::optional<StackedLayout> origin;
};

} // namespace morvane

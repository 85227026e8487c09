#pragma once

#include "dynamic/VideoDynamicOverlay.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace morvane {

class EditorViewModel;
class VideoDynamicEditing;

// The dashed outline of one stopwatch, countdown or counter over the preview, exactly where the
// renderer draws its block: a click selects the overlay, a drag moves its centre with the
// pointer. Both first close any typing in the dynamic inspector. A drag starts once the pointer
// has gone 2 points; its first movement selects the overlay and opens one dynamic adjustment
// (one undo step), every movement stores the centre moved by the pointer's way over the canvas
// size of the drag's start, and its release, or the outline hiding, going or being disabled on
// the way, closes the adjustment once. A child of `VideoDynamicPreviewOverlay`, in its
// coordinates; its whole rectangle takes the pointer.
class VideoDynamicHitRegion : public QWidget {
    Q_OBJECT
public:
    static inline const QString toolTipText = QStringLiteral("Перетащите числовой блок.");
    // A press becomes a drag once the pointer has gone this far, in points.
    static constexpr double dragDistance = 2;

    VideoDynamicHitRegion(EditorViewModel& model, VideoDynamicEditing& dynamics, QWidget* parent);
    ~VideoDynamicHitRegion() override;

    // The overlay as the layer shows it at `time` (its own clock at the playhead), the canvas
    // (where the picture lies, in the parent's coordinates), the rendered frame's size in pixels
    // and whether it is the selected overlay.
    void setOverlay(const VideoDynamicOverlay& overlay, double time, const QRectF& canvas,
                    int pixelWidth, int pixelHeight, bool selected);

    // Where a block at `frame` (pixels of a pixelWidth × pixelHeight frame) lies on `canvas`;
    // a side of no pixels counts as one.
    static QRectF blockRect(const QRect& frame, const QRectF& canvas, int pixelWidth,
                            int pixelHeight);

    const VideoDynamicOverlay& overlay() const { return shown; }
    bool isSelected() const { return selected; }
    bool isDragging() const { return initialCenter.has_value(); }
    // The block's rectangle on the canvas, and the rectangle drawn (at least a point a side,
    // centred on it), in the parent's coordinates.
    QRectF blockRect() const { return block; }
    QRectF outlineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Commits the inspector's typing, then selects the overlay.
    void selectOverlay();
    // Closes an open drag's adjustment and forgets the drag.
    void endGesture();

    EditorViewModel& model;
    VideoDynamicEditing& dynamics;
    VideoDynamicOverlay shown;
    QRectF canvas;
    QRectF block;
    bool selected = false;
    // The screen position of a press not yet released.
    std::optional<QPointF> press;
    // The overlay's centre and the canvas size when the open drag began; empty outside one.
    std::optional<QPointF> initialCenter;
    std::optional<QSizeF> dragCanvas;
};

} // namespace morvane

#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// A transparent layer over the video preview that turns one click inside the shown picture into
// a point normalised to that picture: (0, 0) at its top-left corner, each coordinate at least 0
// and below 1. Only the picture inside the layer takes the mouse (with the crosshair cursor);
// while disabled or without a usable picture the layer lets every click through to the widgets
// beneath. A press counts only when it is released inside the picture, and only while the
// picture stays where it was. Knows no model: the owner hands it the picture's rectangle and
// takes the point through `onPick`.
class VideoCanvasPointInput : public QWidget {
    Q_OBJECT
public:
    explicit VideoCanvasPointInput(QWidget* parent = nullptr);
    ~VideoCanvasPointInput() override;

    // Where the picture lies inside the layer, and whether clicks are taken. A moved picture or
    // disabling drops a pending press.
    void setCanvas(const QRectF& canvas, bool enabled);
    const QRectF& canvas() const { return shownCanvas; }
    bool takesClicks() const { return enabledFlag; }
    bool isPressed() const { return pressed; }
    // Drops a pending press (the layer is going away).
    void cancelPress() { pressed = false; }
    // Picks the picture's centre, as Space, Return and an assistive press do while clicks are
    // taken.
    void pickCentre();

    // A rectangle that is neither empty, null nor infinite.
    static bool usable(const QRectF& canvas);
    // The rectangle test the clicks use: the minimum edges belong to the rectangle, the maximum
    // edges do not.
    static bool contains(const QRectF& rect, const QPointF& point);

    std::function<void(QPointF)> onPick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The mouse area (picture ∩ layer), the cursor and the pass-through.
    void fitMouseArea();

    QRectF shownCanvas;
    bool enabledFlag = false;
    bool pressed = false;
    // The mask set last (none before the first fit): the overlay hands the canvas on with every
    // picture while playing, and the cursor and mask are set again only when it moves.
    std::optional<QRect> fittedMask;
};

} // namespace morvane

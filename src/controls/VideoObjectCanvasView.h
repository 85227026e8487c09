#pragma once

#include "text/VideoTextResizeCorner.h"

#include <QColor>
#include <QCursor>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The pointer handling and drawing shared by the on-video editing canvases of overlays: laid
// over the preview picture, it outlines every listed shape (later ones on top), shows the handles
// of the selected one and routes a press, the moves and the release into one drag of a target.
// It reports `select` at a press on a target, `begin` once the pointer has moved `dragThreshold`
// points (as the held item measures them), a step at every move after that and once more at the
// release, and `end` exactly once when a begun drag closes (release, a new press, an update that
// disables the canvas or drops the dragged item, or `finishDragging`). A press that never moves
// that far only selects. Only targets take the pointer (the widget's mask is the union of the
// outlines and the selected shape's handles): clicks elsewhere reach the widgets beneath.
//
// A subclass lists its items as shapes through `setShapes` and edits them: it holds a copy of the
// item pressed (`hold`) and turns each step of the drag into an edited copy of it (`step`). Its
// destructor calls `finishDragging`, so that a begun drag still ends once. GUI thread only.
class VideoObjectCanvasView : public QWidget {
    Q_OBJECT
public:
    struct Target {
        enum class Kind { body, corner, rotate, pivot };
        Kind kind = Kind::body;
        QUuid id;
        // The corner of a `corner` target.
        VideoTextResizeCorner corner = VideoTextResizeCorner::topLeft;

        bool operator==(const Target&) const = default;
    };

    // Hit diameters of the corner and rotation handles, and of the pivot.
    static constexpr double hitSize = 24;
    static constexpr double pivotHitSize = 16;
    // How far the pointer moves before a press becomes a drag.
    static constexpr double dragThreshold = 2;

    using QWidget::update;

    std::function<void(const QUuid& id)> select;
    std::function<void()> begin;
    std::function<void()> end;

    bool isCanvasEnabled() const { return enabled; }

    // The target under a view point; none when the canvas is disabled or nothing is there.
    std::optional<Target> target(QPointF point) const;
    // Where the canvas takes the pointer: the outlines and the handle circles, grown by 2
    // points; empty while disabled.
    QRegion clickableRegion() const;
    // The cursor shown over a view point; none where the canvas sets none.
    std::optional<QCursor> cursorAt(QPointF point) const;

    // Closes a drag without a further step (`end` when it had begun).
    void finishDragging();
    bool isDragging() const { return drag.has_value(); }

protected:
    // One listed item as the canvas outlines, hits and handles it, in view points.
    struct Shape {
        QUuid id;
        // The untransformed display frame: an item without area is neither drawn nor hit.
        QRectF frame;
        // The outline as shown: top-left, top-right, bottom-right, bottom-left.
        std::array<QPointF, 4> corners;
        // The turning centre as shown.
        QPointF pivot;
        // Whether a drag of the item takes steps (its output lies on an area of the view).
        bool draggable = false;
        // The handles the item shows while selected: the four corners, and the rotation handle
        // with the turning centre.
        bool cornerHandles = false;
        bool turnHandles = false;
        // The cursor over its untransformed display frame.
        Qt::CursorShape bodyCursor = Qt::OpenHandCursor;

        bool operator==(const Shape&) const = default;
    };

    // What a disabled canvas does with the pointer: keeps a mask that takes nothing, or lets the
    // mouse through altogether without a mask.
    enum class WhileDisabled { masked, transparent };

    VideoObjectCanvasView(WhileDisabled whileDisabled, QWidget* parent);

    // Stores the values, closes a drag whose item is gone or that the canvas no longer takes,
    // and refreshes the mask, the cursor and the drawing; values equal to the stored ones change
    // nothing (the preview lists its items again at every tick of playing).
    void setShapes(std::vector<Shape> shapes, std::optional<QUuid> selected, QColor accent,
                   bool enabled);
    // Sets the accessible name and description where they differ from the widget's.
    void describe(const QString& name, const QString& description);
    std::optional<QUuid> selection() const { return selectedID; }

    // Keeps a copy of the item `target` names as pressed with `modifiers`; false when no listed
    // item has its id.
    virtual bool hold(const Target& target, Qt::KeyboardModifiers modifiers) = 0;
    // How far the pointer has gone from the press, as the held item measures it.
    virtual double travel(QPointF down, QPointF point) const;
    // One step of the drag of the held item on `target` from `down` to `point`.
    virtual void step(const Target& target, QPointF down, QPointF point) = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Drag {
        Target target;
        QPointF down;
        bool draggable = false;
        bool began = false;
    };

    const Shape* selectedShape() const;
    void startDragging(QPointF point, Qt::KeyboardModifiers modifiers);
    void continueDragging(QPointF point);
    void refreshPointer();
    void updateCursor(QPointF point);

    WhileDisabled whileDisabled;
    std::vector<Shape> shapes;
    std::optional<QUuid> selectedID;
    QColor accent;
    bool enabled = true;
    // Whether `setShapes` has run: the first call refreshes whatever it is given.
    bool shapesGiven = false;
    std::optional<Drag> drag;
};

} // namespace morvane

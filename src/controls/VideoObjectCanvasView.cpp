/*
 * Draws the outlines and handles of objects over the video and turns left-button gestures into
 * edits. setShapes() brings the state in, and refreshPointer() derives the widget's mask and
 * cursor from it. A press runs target() and hold() and stores a drag; moves past a threshold call
 * begin once and step repeatedly; a release or a vanished shape ends it through finishDragging().
 * Callbacks may come back into setShapes() and close the drag, so `drag` is updated before they
 * run and checked again after begin.
 */
#include "controls/VideoObjectCanvasView.h"

#include "controls/RotationCursor.h"
#include "core/VideoObjectCanvasGeometry.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace G = VideoObjectCanvasGeometry;

namespace {

using Kind = VideoObjectCanvasView::Target::Kind;

bool shows(const QRectF& rect) {
    return rect.width() > 0 && rect.height() > 0;
}

QRectF square(QPointF center, double side) {
    return {center.x() - side / 2, center.y() - side / 2, side, side};
}

// The objects drawn over the video are moved, scaled and turned by the pointer; without one
// the inspector's fields do the same, so assistive tools see a picture, not a control.
class ObjectCanvasAccessible : public QAccessibleWidget {
public:
    explicit ObjectCanvasAccessible(VideoObjectCanvasView* canvas)
        : QAccessibleWidget(canvas, QAccessible::Canvas) {}
};

QAccessibleInterface* objectCanvasAccessible(const QString& key, QObject* object) {
    // Qt asks the installed factories by class name; null for other names leaves them to the
    // remaining factories. The name must match the class's full name, namespace included.
    if (key == QLatin1String("morvane::VideoObjectCanvasView"))
        return new ObjectCanvasAccessible(static_cast<VideoObjectCanvasView*>(object));
    return nullptr;
}

} // namespace

VideoObjectCanvasView::VideoObjectCanvasView(WhileDisabled disabled, QWidget* parent)
    : QWidget(parent), whileDisabled(disabled), accent(palette().color(QPalette::Highlight)) {
    // A static makes the first canvas install the factory and later ones skip it, as factories are
    // shared by the whole application.
    static const bool accessible = [] {
        QAccessible::installFactory(objectCanvasAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
}

void VideoObjectCanvasView::setShapes(std::vector<Shape> listed, std::optional<QUuid> selected,
                                      QColor color, bool takesInput) {
    // shapesGiven lets the first call through even when its values equal the defaults, since the
    // mask has not been set yet.
    if (shapesGiven && listed == shapes && selected == selectedID && color == accent &&
        takesInput == enabled)
        return;
    shapesGiven = true;
    shapes = std::move(listed);
    selectedID = selected;
    accent = color;
    enabled = takesInput;
    // A drag cannot outlive its shape or the right to take input; finishing it here still reports
    // the end of a drag that had begun.
    if (drag) {
        const bool kept = std::any_of(shapes.begin(), shapes.end(), [&](const Shape& shape) {
            return shape.id == drag->target.id;
        });
        if (!enabled || !kept)
            finishDragging();
    }
    refreshPointer();
    QWidget::update();
}

void VideoObjectCanvasView::describe(const QString& name, const QString& description) {
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

const VideoObjectCanvasView::Shape* VideoObjectCanvasView::selectedShape() const {
    if (!selectedID)
        return nullptr;
    const auto found = std::find_if(shapes.begin(), shapes.end(),
                                    [&](const Shape& shape) { return shape.id == *selectedID; });
    return found == shapes.end() ? nullptr : &*found;
}

// The order settles overlaps: the selected shape's handles come first, so they stay reachable
// under another object; bodies follow from last to first, because later shapes are painted on top.
std::optional<VideoObjectCanvasView::Target> VideoObjectCanvasView::target(QPointF point) const {
    if (!enabled || !QRectF(rect()).contains(point))
        return std::nullopt;
    if (const Shape* shape = selectedShape()) {
        if (shape->turnHandles) {
            if (G::hit(point, G::rotationHandle(shape->corners), hitSize))
                return Target{Kind::rotate, shape->id};
            if (G::hit(point, shape->pivot, pivotHitSize))
                return Target{Kind::pivot, shape->id};
        }
        if (shape->cornerHandles)
            for (const VideoTextResizeCorner corner : allVideoTextResizeCorners)
                if (G::hit(point, shape->corners[cornerIndex(corner)], hitSize))
                    return Target{Kind::corner, shape->id, corner};
    }
    for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
        if (!shows(shape->frame))
            continue;
        if (G::path(shape->corners).contains(point))
            return Target{Kind::body, shape->id};
    }
    return std::nullopt;
}

QRegion VideoObjectCanvasView::clickableRegion() const {
    // Grown by 2 points, so that the edges of the strokes take the pointer too.
    constexpr double margin = 2;
    QRegion region;
    if (!enabled)
        return region;
    for (const Shape& shape : shapes)
        if (shows(shape.frame))
            region += G::outlineRegion(shape.corners, margin);
    if (const Shape* shape = selectedShape()) {
        if (shape->turnHandles) {
            region += G::circleRegion(G::rotationHandle(shape->corners), hitSize + 2 * margin);
            region += G::circleRegion(shape->pivot, pivotHitSize + 2 * margin);
        }
        if (shape->cornerHandles)
            for (const QPointF& corner : shape->corners)
                region += G::circleRegion(corner, hitSize + 2 * margin);
    }
    return region & rect();
}

void VideoObjectCanvasView::refreshPointer() {
    if (whileDisabled == WhileDisabled::transparent) {
        // Draws everything and takes nothing: no mask, transparent to the mouse.
        setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
        if (!enabled) {
            clearMask();
            unsetCursor();
            return;
        }
    }
    // The mask cuts drawing as well as input. When a canvas not set to `transparent` is disabled,
    // the region is empty, so it shows nothing and the pointer reaches what lies beneath.
    const QRegion clickable = clickableRegion();
    // An empty region would clear the mask: this one lies outside the view.
    setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
    // During a drag the cursor stays as it was, even when the shape moves away from under the
    // pointer.
    if (!drag)
        updateCursor(mapFromGlobal(QCursor::pos()));
}

std::optional<QCursor> VideoObjectCanvasView::cursorAt(QPointF point) const {
    if (!enabled || !QRectF(rect()).contains(point))
        return std::nullopt;
    // As rectangles laid in this order, the last one under the pointer wins: every body's
    // untransformed display rectangle, then the selected shape's corners, rotation handle and
    // centre.
    std::optional<QCursor> chosen;
    for (const Shape& shape : shapes)
        if (shows(shape.frame) && shape.frame.contains(point))
            chosen = QCursor(shape.bodyCursor);
    if (const Shape* shape = selectedShape()) {
        if (shape->cornerHandles)
            for (const QPointF& corner : shape->corners)
                if (square(corner, hitSize).contains(point))
                    chosen = QCursor(Qt::CrossCursor);
        if (shape->turnHandles) {
            if (square(G::rotationHandle(shape->corners), hitSize).contains(point))
                chosen = rotationCursor();
            if (square(shape->pivot, pivotHitSize).contains(point))
                chosen = QCursor(Qt::CrossCursor);
        }
    }
    return chosen;
}

void VideoObjectCanvasView::updateCursor(QPointF point) {
    if (const std::optional<QCursor> chosen = cursorAt(point))
        setCursor(*chosen);
    else
        unsetCursor();
}

double VideoObjectCanvasView::travel(QPointF down, QPointF point) const {
    return std::hypot(point.x() - down.x(), point.y() - down.y());
}

void VideoObjectCanvasView::startDragging(QPointF point, Qt::KeyboardModifiers modifiers) {
    // Closes a drag whose release never arrived, so that its end is still reported.
    finishDragging();
    const std::optional<Target> hit = target(point);
    if (!hit)
        return;
    const auto found = std::find_if(shapes.begin(), shapes.end(),
                                    [&](const Shape& shape) { return shape.id == hit->id; });
    // hold() may refuse the target; drag then stays empty and mousePressEvent() ignores the press,
    // which passes it to the parent widget.
    if (found == shapes.end() || !hold(*hit, modifiers))
        return;
    // Stored before select runs, since that callback may update the shapes and so close the drag.
    // A shape that cannot be dragged is stored too: it takes the click, but never steps.
    drag = Drag{*hit, point, found->draggable, false};
    if (select)
        select(hit->id);
}

void VideoObjectCanvasView::continueDragging(QPointF point) {
    if (!enabled || !drag || !drag->draggable)
        return;
    // The callbacks may update the canvas and close the drag: work on a copy.
    const Drag current = *drag;
    if (!current.began) {
        // Movement below the threshold still counts as a click. The distance is straight-line: 3
        // across and 4 down is 5.
        if (travel(current.down, point) < dragThreshold)
            return;
        // Marked before begin runs: if begin closes the drag, finishDragging() then still calls
        // the matching end.
        drag->began = true;
        if (begin)
            begin();
        if (!drag)
            return;
    }
    // Each step gets the press point and the current one, so the offset is the whole way from the
    // press, not from the last move.
    step(current.target, current.down, point);
}

void VideoObjectCanvasView::finishDragging() {
    if (!drag)
        return;
    const bool began = drag->began;
    // Cleared first so that code called from end sees no drag in progress. A plain click calls
    // neither begin nor end.
    drag.reset();
    if (began && end)
        end();
}

void VideoObjectCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    startDragging(event->position(), event->modifiers());
    if (!drag)
        event->ignore();
}

void VideoObjectCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (drag && (event->buttons() & Qt::LeftButton)) {
        continueDragging(event->position());
        return;
    }
    updateCursor(event->position());
}

void VideoObjectCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag)
        return;
    // The last position is applied only to a begun drag; a release does not turn a click into a
    // drag.
    if (drag->began)
        continueDragging(event->position());
    finishDragging();
    updateCursor(event->position());
}

void VideoObjectCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The clickable region is clipped to the view's rectangle, so the mask must be rebuilt for the
    // new size.
    refreshPointer();
}

void VideoObjectCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto tinted = [&](double alpha) {
        QColor color = accent;
        color.setAlphaF(float(alpha));
        return color;
    };
    for (const Shape& shape : shapes) {
        if (!shows(shape.frame))
            continue;
        // Comparing an empty optional with an id is false, so with nothing selected every outline
        // is faint.
        const bool chosen = selectedID == shape.id;
        painter.setPen(QPen(tinted(chosen ? 0.95 : 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(G::path(shape.corners));
    }
    const Shape* shape = selectedShape();
    if (!shape)
        return;
    // The selected shape's handles are painted after all outlines, so no other outline crosses
    // over them.
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::white);
    if (shape->cornerHandles)
        for (const QPointF& corner : shape->corners)
            painter.drawRect(square(corner, 8));
    if (!shape->turnHandles)
        return;
    const QPointF handle = G::rotationHandle(shape->corners);
    painter.drawLine(shape->corners[1], handle);
    painter.drawEllipse(handle, 6.0, 6.0);
    painter.setPen(QPen(accent, 1.5));
    painter.drawLine(shape->pivot - QPointF(6, 0), shape->pivot + QPointF(6, 0));
    painter.drawLine(shape->pivot - QPointF(0, 6), shape->pivot + QPointF(0, 6));
}

} // namespace morvane

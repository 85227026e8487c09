/*
 * Turns mouse events into drag callbacks and offers the same adjustment to assistive tools as
 * single steps. A set press point means the left button went down on the grip, and `dragging`
 * means that the pointer has since passed the threshold. Release, hiding and disabling all go
 * through endDrag(), which clears both.
 */
#include "controls/DragHandle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

#include <cmath>
#include <utility>

namespace morvane {

namespace {

class DragHandleAccessible : public QAccessibleWidget {
public:
    explicit DragHandleAccessible(DragHandle* handle)
        : QAccessibleWidget(handle, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return handle()->valueText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == increaseAction())
            handle()->accessibilityAdjust(true);
        else if (action == decreaseAction())
            handle()->accessibilityAdjust(false);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    DragHandle* handle() const { return static_cast<DragHandle*>(widget()); }
};

// Asked for every class of a handle's hierarchy: subclasses are found by this base.
QAccessibleInterface* dragHandleAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::DragHandle"))
        return new DragHandleAccessible(static_cast<DragHandle*>(object));
    // Null lets Qt go on to ask with the name of the next base class.
    return nullptr;
}

} // namespace

DragHandle::DragHandle(double dragThreshold, QWidget* parent)
    : QWidget(parent), threshold(dragThreshold) {
    // The initialiser of a function's static variable runs once, so the factory is installed with
    // the first handle and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(dragHandleAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setCursor(Qt::SizeHorCursor);
}

void DragHandle::setValueText(const QString& text) {
    if (text == value)
        return;
    value = text;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

void DragHandle::accessibilityAdjust(bool increment) {
    if (isEnabled() && onAdjust)
        onAdjust(increment);
}

void DragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Kept in screen coordinates, so the translation stays right when the grip itself moves during
    // the drag.
    pressPoint = event->globalPosition();
    dragging = false;
    event->accept();
}

void DragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint)
        return;
    const QPointF translation = event->globalPosition() - *pressPoint;
    // The distance counts both axes, though only x is reported. With a threshold of 3, a move of
    // (2, 2) is about 2.8 and does nothing, while (3, 1) is about 3.2 and reports 3. Once started,
    // the drag also reports moves back inside the threshold.
    if (!dragging && std::hypot(translation.x(), translation.y()) < threshold)
        return;
    dragging = true;
    if (onDrag)
        onDrag(translation.x());
}

void DragHandle::mouseReleaseEvent(QMouseEvent*) {
    endDrag();
}

void DragHandle::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

void DragHandle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endDrag();
}

void DragHandle::endDrag() {
    pressPoint.reset();
    // The flag is cleared before the callback runs, so a callback that hides or disables the grip
    // does not end the drag a second time.
    if (!std::exchange(dragging, false))
        return;
    if (onDragEnded)
        onDragEnded();
}

} // namespace morvane

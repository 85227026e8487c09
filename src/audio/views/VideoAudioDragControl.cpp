/*
 * Turns mouse events into drag reports and exposes the control to assistive technology as a
 * slider. The optional `pressedAt` is the whole drag state: a left press sets it, moves are
 * measured from it, and cancelDrag() clears it for every way a drag can end. Assistive actions
 * bypass the drag and go through step().
 */
#include "audio/views/VideoAudioDragControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHideEvent>
#include <QMouseEvent>

#include <cmath>

namespace morvane {

namespace {

class DragControlAccessible : public QAccessibleWidget {
public:
    explicit DragControlAccessible(VideoAudioDragControl* control)
        : QAccessibleWidget(control, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return control()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }

    void doAction(const QString& action) override {
        if (action == increaseAction())
            control()->step(1);
        else if (action == decreaseAction())
            control()->step(-1);
    }

private:
    // The cast holds because the constructor accepts nothing but a VideoAudioDragControl.
    VideoAudioDragControl* control() const { return static_cast<VideoAudioDragControl*>(widget()); }
};

QAccessibleInterface* dragControlAccessible(const QString&, QObject* object) {
    // Qt offers the factory objects of other classes too; returning null leaves them to the other
    // factories.
    if (auto* control = qobject_cast<VideoAudioDragControl*>(object))
        return new DragControlAccessible(control);
    return nullptr;
}

} // namespace

VideoAudioDragControl::VideoAudioDragControl(QWidget* parent) : QWidget(parent) {
    // The static initialiser runs once per process, so the factory is installed with the first
    // control and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(dragControlAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
}

void VideoAudioDragControl::step(int direction) {
    if (onStep)
        onStep(direction);
}

QString VideoAudioDragControl::wholeNumber(double value, const QString& unit) {
    // Truncation goes towards zero, so -12.7 reads as -12. Infinity and NaN are replaced first
    // because converting them to an integer is undefined.
    const double whole = std::isfinite(value) ? std::trunc(value) : 0;
    return QString::number(static_cast<long long>(whole)) + u' ' + unit;
}

void VideoAudioDragControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressedAt = event->globalPosition();
    if (onDragged)
        onDragged({event->position(), QPointF()});
}

void VideoAudioDragControl::mouseMoveEvent(QMouseEvent* event) {
    if (pressedAt && onDragged)
        onDragged({event->position(), event->globalPosition() - *pressedAt});
}

void VideoAudioDragControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        cancelDrag();
}

void VideoAudioDragControl::cancelDrag() {
    if (!pressedAt)
        return;
    // Clearing the state before the callback means that an onDragEnded which hides or disables the
    // control finds no drag and is not called a second time.
    pressedAt.reset();
    if (onDragEnded)
        onDragEnded();
}

void VideoAudioDragControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelDrag();
}

void VideoAudioDragControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising the window, and does not
    // end the drag.
    if (!event->spontaneous())
        cancelDrag();
}

} // namespace morvane

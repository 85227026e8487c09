#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

// Hand-made pointer and key events for offscreen widgets: each carries its local and global
// position and the pressed buttons, which QTest's mouse helpers do not keep on moves.
namespace morvane::test {

inline void sendMouse(QWidget& widget, QEvent::Type type, QPointF point,
                      Qt::MouseButtons buttons = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The widget's origin is mapped alone: mapping a fractional point rounds it.
    const QPointF global = point + QPointF(widget.mapToGlobal(QPoint(0, 0)));
    QMouseEvent event(type, point, global, button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& widget, QPointF point) {
    sendMouse(widget, QEvent::MouseButtonPress, point);
}

inline void move(QWidget& widget, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendMouse(widget, QEvent::MouseMove, point, Qt::LeftButton, modifiers);
}

inline void release(QWidget& widget, QPointF point) {
    sendMouse(widget, QEvent::MouseButtonRelease, point, Qt::NoButton);
}

inline void drag(QWidget& widget, QPointF from, QPointF to,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(widget, from);
    move(widget, to, modifiers);
    release(widget, to);
}

inline void key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
}

// Counts editing brackets and checks that they nest properly.
struct EditingLog {
    int began = 0;
    int ended = 0;
    bool nested = false;
    void operator()(bool begin) {
        if (begin) {
            nested = nested || began != ended;
            ++began;
        } else {
            ++ended;
        }
    }
};

} // namespace morvane::test

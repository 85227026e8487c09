#include "controls/PageWheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace morvane {

PageWheelGuard::PageWheelGuard(QObject* parent) : QObject(parent) {}

void PageWheelGuard::install(QWidget& page) {
    static QPointer<PageWheelGuard> shared;
    if (!shared) {
        shared = new PageWheelGuard(qApp);
        qApp->installEventFilter(shared);
    }
    std::erase_if(shared->pages, [](const QPointer<QWidget>& guarded) { return !guarded; });
    shared->pages.emplace_back(&page);
}

bool PageWheelGuard::changesUnderWheel(const QObject* widget) {
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

bool PageWheelGuard::guards(const QWidget& widget) const {
    return std::any_of(pages.begin(), pages.end(), [&](const QPointer<QWidget>& page) {
        return page && page->isAncestorOf(&widget);
    });
}

bool PageWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (watched->isWindowType()) {
        // The window's wheel, before Qt hands it to the widget under the pointer and moves the
        // focus by the policies on the way up: the guarded controls there take the focus by
        // click and Tab only.
        for (QWidget* up = QApplication::widgetAt(wheel->globalPosition().toPoint()); up;
             up = up->parentWidget())
            if (changesUnderWheel(up) && (up->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus &&
                guards(*up))
                up->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || !changesUnderWheel(control) || control->hasFocus() || !guards(*control))
        return false;
    // Unaccepted, a wheel from the window system goes on to the control's parent.
    wheel->ignore();
    return true;
}

} // namespace morvane

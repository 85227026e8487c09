/*
 * Puts the application's own accessibility object in place of Qt's, so that its children are the
 * windows chosen by windows(). install registers a factory, and the child methods all go through
 * that one list, which keeps count, order and index in agreement.
 */
#include "controls/AccessibleApplication.h"

#include <QAccessible>
#include <QApplication>
#include <QWindow>

namespace morvane {

namespace {

// A null result leaves the object to Qt's other factories.
QAccessibleInterface* applicationAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("QApplication") && object == qApp)
        return new AccessibleApplication;
    return nullptr;
}

} // namespace

void AccessibleApplication::install() {
    static const bool installed = [] {
        QAccessible::installFactory(applicationAccessible);
        // An interface asked for before (the platform's bridge may ask early) is Qt's own: it
        // goes, so that the next question gets this one.
        QAccessibleInterface* current = QAccessible::queryAccessibleInterface(qApp);
        // Qt caches interfaces per object, so the old one must be deleted before the second query
        // can reach the factory. The cast leaves an interface of this class alone.
        if (current && !dynamic_cast<AccessibleApplication*>(current)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
            QAccessible::queryAccessibleInterface(qApp);
        }
        return true;
    }();
    Q_UNUSED(installed);
}

QList<QAccessibleInterface*> AccessibleApplication::windows() {
    QList<QAccessibleInterface*> shown;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Only popups are dropped for being hidden; other hidden windows stay in the list.
        if (window->type() == Qt::Desktop || (window->type() == Qt::Popup && !window->isVisible()))
            continue;
        QAccessibleInterface* root = window->accessibleRoot();
        if (root && root->object())
            shown.append(root);
    }
    return shown;
}

int AccessibleApplication::childCount() const {
    return int(windows().size());
}

// An index out of range gives null.
QAccessibleInterface* AccessibleApplication::child(int index) const {
    return windows().value(index);
}

// Gives -1 for an interface that is not in the list.
int AccessibleApplication::indexOfChild(const QAccessibleInterface* child) const {
    return int(windows().indexOf(const_cast<QAccessibleInterface*>(child)));
}

} // namespace morvane

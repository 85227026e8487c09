#pragma once

#include "support/EventLoop.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace morvane::test {

// The roles of what a user operates: each needs a name and working actions.
inline bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
        return true;
    default:
        return false;
    }
}

// "push button «Готово» (QPushButton editorColor.done)", for messages.
inline QString describe(QAccessibleInterface* face) {
    QObject* object = face->object();
    QString text =
        QStringLiteral("role %1 «%2»").arg(int(face->role())).arg(face->text(QAccessible::Name));
    if (object)
        text +=
            QStringLiteral(" (%1 %2)")
                .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
    // The widget's nearest named ancestor tells where it sits.
    for (QObject* up = object ? object->parent() : nullptr; up; up = up->parent())
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    return text;
}

// `face` and every interface under it that shows, depth first.
inline void collectShown(QAccessibleInterface* face, std::vector<QAccessibleInterface*>& into) {
    if (!face || !face->isValid() || face->state().invisible)
        return;
    into.push_back(face);
    for (int index = 0; index < face->childCount(); ++index)
        collectShown(face->child(index), into);
}

inline std::vector<QAccessibleInterface*> shownUnder(QAccessibleInterface* root) {
    std::vector<QAccessibleInterface*> all;
    collectShown(root, all);
    return all;
}

inline QAccessibleInterface* applicationInterface() {
    return QAccessible::queryAccessibleInterface(qApp);
}

// The application's windows and shown pop-ups as assistive tools see them.
inline std::vector<QAccessibleInterface*> topLevels() {
    std::vector<QAccessibleInterface*> windows;
    QAccessibleInterface* application = applicationInterface();
    for (int index = 0; index < application->childCount(); ++index)
        if (QAccessibleInterface* window = application->child(index))
            windows.push_back(window);
    return windows;
}

// The controls under `root` that show and are enabled but have no name.
inline QStringList unnamedControls(QAccessibleInterface* root) {
    QStringList found;
    for (QAccessibleInterface* face : shownUnder(root))
        if (isControlRole(face->role()) && !face->state().disabled &&
            face->text(QAccessible::Name).trimmed().isEmpty())
            found.append(describe(face));
    return found;
}

// Widgets that take the keyboard focus or offer actions but tell no role: assistive tools show
// them as fillers. Scroll areas and windows are containers, not controls.
inline QStringList controlsWithoutRole(QAccessibleInterface* root) {
    QStringList found;
    for (QAccessibleInterface* face : shownUnder(root)) {
        if (face->role() != QAccessible::Client && face->role() != QAccessible::NoRole)
            continue;
        auto* widget = qobject_cast<QWidget*>(face->object());
        if (!widget || widget->isWindow() || qobject_cast<QAbstractScrollArea*>(widget))
            continue;
        QStringList actions;
        if (QAccessibleActionInterface* acting = face->actionInterface())
            actions = acting->actionNames();
        actions.removeAll(QAccessibleActionInterface::setFocusAction());
        if (face->state().focusable || !actions.isEmpty())
            found.append(describe(face));
    }
    return found;
}

// The widgets among the controls under `root` that carry no object name, by which tests and
// tools find them. Menu items are actions, and rows and marks are drawn by their owner.
inline QStringList controlsWithoutObjectName(QAccessibleInterface* root) {
    QStringList found;
    for (QAccessibleInterface* face : shownUnder(root)) {
        auto* widget = qobject_cast<QWidget*>(face->object());
        if (widget && isControlRole(face->role()) && widget->objectName().isEmpty())
            found.append(describe(face));
    }
    return found;
}

// The action names of `face`, none when it has no action interface.
inline QStringList actionsOf(QAccessibleInterface* face) {
    QAccessibleActionInterface* acting = face ? face->actionInterface() : nullptr;
    return acting ? acting->actionNames() : QStringList();
}

// The first shown interface under `root` for which `matches` holds; null when none does.
inline QAccessibleInterface* findShown(QAccessibleInterface* root,
                                       const std::function<bool(QAccessibleInterface*)>& matches) {
    for (QAccessibleInterface* face : shownUnder(root))
        if (matches(face))
            return face;
    return nullptr;
}

inline QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name) {
    return findShown(
        root, [&](QAccessibleInterface* face) { return face->text(QAccessible::Name) == name; });
}

// What a pop-up offered while it showed.
struct PopupVisit {
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    // The names of its shown controls, and the descriptions of those without one.
    QStringList controls;
    QStringList unnamed;
    // Escape, sent where the keyboard goes, closed it.
    bool closedByEscape = false;
};

// Runs `action` of `opener` and looks at the top-level interface that comes up meanwhile: its
// name and controls are noted and `inspect` runs on it (from inside the pop-up's own event loop
// when it runs one), then Escape is pressed where the keyboard goes and the pop-up must go. None
// when no new top-level interface comes.
inline std::optional<PopupVisit>
visitPopup(QAccessibleInterface* opener, const QString& action,
           const std::function<void(QAccessibleInterface*)>& inspect = {}) {
    std::vector<QObject*> before;
    for (QAccessibleInterface* window : topLevels())
        before.push_back(window->object());
    std::optional<PopupVisit> visit;
    bool done = false;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            return;
        for (QAccessibleInterface* window : topLevels()) {
            QPointer<QObject> object = window->object();
            if (std::find(before.begin(), before.end(), object.data()) != before.end())
                continue;
            auto* widget = qobject_cast<QWidget*>(object.data());
            if (!widget || !widget->isVisible())
                continue;
            done = true;
            poll.stop();
            runEventsFor(50);
            visit = PopupVisit{};
            visit->name = window->text(QAccessible::Name);
            visit->role = window->role();
            for (QAccessibleInterface* face : shownUnder(window))
                if (isControlRole(face->role()))
                    visit->controls.append(face->text(QAccessible::Name));
            visit->unnamed = unnamedControls(window);
            if (inspect)
                inspect(window);
            if (object && widget->isVisible()) {
                QWidget* keys = QApplication::activePopupWidget();
                if (!keys)
                    keys = QApplication::activeWindow() ? QApplication::activeWindow() : widget;
                if (keys->focusWidget())
                    keys = keys->focusWidget();
                QTest::keyClick(keys, Qt::Key_Escape);
                waitUntil([&] { return !object || !widget->isVisible(); }, 3000);
                visit->closedByEscape = !object || !widget->isVisible();
                // A pop-up that stays is closed so that the next visit starts clean.
                if (object && widget->isVisible())
                    widget->close();
            } else {
                visit->closedByEscape = true;
            }
            return;
        }
    });
    poll.start();
    opener->actionInterface()->doAction(action);
    waitUntil([&] { return done; }, 3000);
    done = true;
    return visit;
}

} // namespace morvane::test

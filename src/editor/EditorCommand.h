#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

namespace morvane {

// One command of the editor that a menu item, a key or a button runs: its identity (also the
// object name of its menu item), its Russian title, its menu shortcuts, when it may run and what
// it does. Registered in the EditorCommandRegistry by the part of the model that offers it.
struct EditorCommand {
    QString id;
    QString title;
    // The shortcuts the menus install (each with Ctrl); the editor's single keys are matched by
    // the keyboard (EditorKeyboard) by id.
    QList<QKeySequence> keys;
    // None: always enabled.
    std::function<bool()> enabled;
    std::function<void()> action;

    bool isEnabled() const { return !enabled || enabled(); }
};

} // namespace morvane

/*
 * Reads a Ctrl or Meta key press that types a non-Latin letter as a US-layout shortcut, offers it
 * to the focused widget first and then runs the first enabled matching action below the window.
 */
#include "app/PhysicalShortcuts.h"

#include "app/PhysicalKey.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace morvane::PhysicalShortcuts {

namespace {

// The character of a key in a layout whose letters are not Latin (Cyrillic, Greek, …).
bool isNonLatinLetter(int key) {
    // Qt numbers keys without a character from 0x01000000, above the last Unicode code point
    // 0x10ffff, so arrows and function keys drop out here.
    return key > 0x7f && key <= 0x10ffff && QChar::isLetter(char32_t(key)) &&
           QChar::script(char32_t(key)) != QChar::Script_Latin;
}

} // namespace

bool trigger(const QKeyEvent& event, QWidget* window) {
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.type() != QEvent::KeyPress || !window ||
        !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) || !isNonLatinLetter(event.key()))
        return false;
    // Ctrl+Я arrives with scan code 52, which gives Key_Z and so the sequence Ctrl+Z.
    const std::optional<Qt::Key> latin = PhysicalKeys::usLayoutKey(event.nativeScanCode());
    if (!latin)
        return false;
    if (QWidget* focus = window->focusWidget()) {
        QKeyEvent question(QEvent::ShortcutOverride, *latin, modifiers);
        // A new event starts out accepted; without this, a widget that does nothing with it would
        // seem to claim the shortcut.
        question.ignore();
        QCoreApplication::sendEvent(focus, &question);
        if (question.isAccepted())
            return false;
    }
    const QKeySequence shortcut(QKeyCombination(modifiers, *latin));
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->isEnabled() && action->shortcuts().contains(shortcut)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace morvane::PhysicalShortcuts

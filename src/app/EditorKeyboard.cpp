/*
 * Decides whether a key event becomes an editor command; true means consumed, false lets the event
 * travel on. A press goes from the full-screen Escape through a gate on model, window and focus to
 * a switch over the keys, while a release matters for K alone. Both paths share the K hold:
 * pressing K begins it, J and L can use it to step frames, releasing K ends it, and a refused
 * press or another key resets it.
 */
#include "app/EditorKeyboard.h"

#include "app/PhysicalKey.h"
#include "controls/FilledValueInputView.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace morvane::EditorKeyboard {

namespace {

// An unbound test counts as false, so a feature that is absent reads as inactive.
bool has(const std::function<bool()>& test) {
    return test && test();
}

// The focused widget takes typed text or steps a value itself.
bool keepsKeys(const QWidget* focus, const EditorCommandRegistry& commands) {
    // Walks up from the focus because it may sit on an inner child of an input. The window itself
    // is still tested, but nothing above it, so a dialog's parent has no say.
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
            qobject_cast<const QPlainTextEdit*>(widget) ||
            qobject_cast<const QAbstractSpinBox*>(widget) ||
            qobject_cast<const FilledValueInputView*>(widget))
            return true;
        if (widget->isWindow())
            break;
    }
    return focus && commands.keepsKeys && commands.keepsKeys(focus);
}

// The gate for presses and releases alike. Alt and Shift are not judged here, since their meaning
// differs by key: Alt with an arrow, for example, is a command of its own.
bool allowsCommands(const QKeyEvent& event, const EditorViewModel& model,
                    const EditorCommandRegistry& commands, QWidget* window, QWidget* modalWindow) {
    if (!model.sourceURL->has_value() || model.isBusy() || has(commands.showsTrackingSetup) ||
        modalWindow)
        return false;
    // Windows are told apart by object name, so a name changed in the window's constructor must be
    // changed here too. Without a window the name is empty and matches neither.
    const QString identifier = window ? window->objectName() : QString();
    if (identifier == QStringLiteral("NSPreferences") ||
        identifier == QStringLiteral("MorvaneAbout"))
        return false;
    if (window && keepsKeys(window->focusWidget(), commands))
        return false;
    return !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

void resetHold(EditorCommandRegistry& commands) {
    if (commands.keyHold.reset)
        commands.keyHold.reset();
}

bool handleRelease(const QKeyEvent& event, EditorViewModel& model, QWidget* window,
                   QWidget* modalWindow) {
    EditorCommandRegistry& commands = model.commands();
    if (PhysicalKeys::of(event) != PhysicalKey::k || !has(commands.keyHold.isDown))
        return false;
    // X11 repeats a held key as release and press pairs: such a release does not end the hold.
    if (event.isAutoRepeat())
        return true;
    const bool allowed = allowsCommands(event, model, commands, window, modalWindow) &&
                         !(event.modifiers() & Qt::AltModifier);
    // Ended before `allowed` is consulted, so a release while busy, or after the focus moved to a
    // text field, still ends the hold.
    const bool starts = commands.keyHold.end(window);
    if (allowed && starts && commands.run(u"playFromCursor"))
        return true;
    // A release that starts no playback is still consumed where commands are allowed.
    return allowed;
}

// Runs the command `id` unless the event repeats a held key; consumed either way. Not
// registered: passed on.
bool once(const QKeyEvent& event, const EditorCommandRegistry& commands, QStringView id) {
    if (!commands.has(id))
        return false;
    if (!event.isAutoRepeat())
        commands.run(id);
    return true;
}

bool handlePress(const QKeyEvent& event, EditorViewModel& model, QWidget* window,
                 QWidget* modalWindow) {
    EditorCommandRegistry& commands = model.commands();
    const std::optional<PhysicalKey> key = PhysicalKeys::of(event);
    // Comes before the gate, so Escape leaves full screen even while the model is busy or a modal
    // window is open.
    if (key == PhysicalKey::escape && model.playback().isFullScreenPlayback) {
        resetHold(commands);
        commands.run(u"endFullScreen");
        return true;
    }
    if (!allowsCommands(event, model, commands, window, modalWindow)) {
        resetHold(commands);
        return false;
    }
    // J and L need the hold for frame steps, and a held K arrives here again as repeated presses.
    // Any other key, known or not, resets it.
    if (key != PhysicalKey::j && key != PhysicalKey::k && key != PhysicalKey::l)
        resetHold(commands);
    if (key == PhysicalKey::escape && commands.isEnabled(u"finishBlurEditing")) {
        commands.run(u"finishBlurEditing");
        return true;
    }
    // The switch below dereferences the optional.
    if (!key)
        return false;

    const bool alt = event.modifiers() & Qt::AltModifier;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    switch (*key) {
    case PhysicalKey::i:
        // Not wrapped in once(), so a held key runs the command again at each repeat.
        return commands.run(u"setIn");
    case PhysicalKey::o:
        return commands.run(u"setOut");
    case PhysicalKey::c:
        return !alt && once(event, commands, u"split");
    case PhysicalKey::q:
        return !alt && once(event, commands, u"removeLeft");
    case PhysicalKey::w:
        return !alt && once(event, commands, u"removeRight");
    case PhysicalKey::space:
        if (alt)
            return false;
        resetHold(commands);
        return once(event, commands, u"playFromCursor");
    case PhysicalKey::k: {
        if (alt) {
            resetHold(commands);
            return false;
        }
        if (!commands.keyHold.begin)
            return false;
        // Consumed without calling begin() again, so the hold keeps what the first press recorded.
        if (event.isAutoRepeat())
            return true;
        // Read before the pause below, so that begin() gets the state the press found.
        const bool running = has(commands.isTransportRunning);
        if (commands.keyHold.begin(running, window) && commands.pauseKeyboardTransport)
            commands.pauseKeyboardTransport();
        return true;
    }
    case PhysicalKey::j:
    case PhysicalKey::l: {
        if (alt) {
            resetHold(commands);
            return false;
        }
        const int direction = *key == PhysicalKey::l ? 1 : -1;
        // With K held, L steps one frame forward and J one back, and repeats keep stepping because
        // this comes before once(). The hold is asked last, so it hears of no chord when there is
        // no stepFrames to run. Without the chord the keys shuttle, once per press.
        if (commands.keyHold.useFrameChord && commands.stepFrames &&
            commands.keyHold.useFrameChord(window)) {
            commands.stepFrames(direction, true);
            return true;
        }
        return once(event, commands, direction > 0 ? u"shuttleForward" : u"shuttleBackward");
    }
    case PhysicalKey::semicolon:
        return !shift && !alt && once(event, commands, u"frameAudio");
    case PhysicalKey::backspace:
    case PhysicalKey::forwardDelete:
        // The focus decides: unless the focused widget takes timeline deletions, the key is passed
        // on to it.
        if (shift || alt || !window || !commands.takesDeletion ||
            !commands.removeSelectedTimelineItem || !commands.takesDeletion(window->focusWidget()))
            return false;
        // Holding the key removes one item, not a whole row of them.
        if (event.isAutoRepeat())
            return true;
        return commands.removeSelectedTimelineItem();
    case PhysicalKey::left:
    case PhysicalKey::right: {
        const bool forward = *key == PhysicalKey::right;
        // Alt is tested before Shift, so Alt+Shift+Right goes to the next keyframe. Shift alone
        // seeks by 5 seconds, and a plain arrow moves one frame. Repeats are let through, so a
        // held arrow keeps moving.
        if (alt)
            return commands.run(forward ? u"nextKeyframe" : u"previousKeyframe");
        if (shift) {
            if (!commands.seekBy)
                return false;
            commands.seekBy(forward ? 5 : -5);
            return true;
        }
        return commands.run(forward ? u"nextFrame" : u"previousFrame");
    }
    // Reached when there was neither full screen nor blur editing to end.
    case PhysicalKey::escape:
        return false;
    }
    return false;
}

} // namespace

// Other types matter too: Qt also sends a QKeyEvent as ShortcutOverride before the press, and
// acting on it would run the command twice.
bool handle(const QKeyEvent& event, EditorViewModel& model, QWidget* window, QWidget* modalWindow) {
    if (event.type() == QEvent::KeyRelease)
        return handleRelease(event, model, window, modalWindow);
    if (event.type() == QEvent::KeyPress)
        return handlePress(event, model, window, modalWindow);
    return false;
}

// Resets the K hold without a key event, and does nothing when no reset is bound.
void cancelHeldKeys(EditorCommandRegistry& commands) {
    resetHold(commands);
}

// Moves the focus from a text or number field to the window itself, so that keepsKeys() no longer
// holds back the single keys. Any other focus is left where it is.
void focusTimeline(QWidget* window) {
    if (!window)
        return;
    QWidget* focus = window->focusWidget();
    if (focus && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                  qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)))
        window->setFocus(Qt::OtherFocusReason);
}

} // namespace morvane::EditorKeyboard

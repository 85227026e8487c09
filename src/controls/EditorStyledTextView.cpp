/*
 * Splits key presses three ways: history keys go to the owner's callbacks, printable text is
 * inserted with `typingFormat`, and the rest falls through to QTextEdit. The callbacks are
 * optional and are tested before each call.
 */
#include "controls/EditorStyledTextView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextCursor>

namespace morvane {

namespace {

// Ctrl+Z (undo) or Ctrl+Shift+Z (redo).
bool isHistoryKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Z && event.modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

EditorStyledTextView::EditorStyledTextView(QWidget* parent) : QTextEdit(parent) {}

void EditorStyledTextView::performModelUndo() {
    if (historyUndo) {
        historyUndo();
    }
}

void EditorStyledTextView::performModelRedo() {
    if (historyRedo) {
        historyRedo();
    }
}

bool EditorStyledTextView::event(QEvent* event) {
    // Claim the history keys before any window shortcut sees them.
    if (event->type() == QEvent::ShortcutOverride &&
        isHistoryKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then turns into undo or redo.
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void EditorStyledTextView::keyPressEvent(QKeyEvent* event) {
    if (isHistoryKey(*event)) {
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            performModelRedo();
        } else {
            performModelUndo();
        }
        event->accept();
        return;
    }
    const QString text = event->text();
    // With Control held the key is a command such as copy or paste, so it stays with QTextEdit, as
    // do Backspace and Enter, whose text is not printable.
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !event->modifiers().testFlag(Qt::ControlModifier);
    if (printable && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        cursor.insertText(text, typingFormat);
        // textCursor() returns a copy, so the caret moves only once the cursor is set back.
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void EditorStyledTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    if (focusChanged) {
        focusChanged(true);
    }
}

void EditorStyledTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    if (focusChanged) {
        focusChanged(false);
    }
}

} // namespace morvane

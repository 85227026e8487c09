/*
 * Wraps a text view and keeps it in step with an overlay held by the owner. State flows in through
 * push(), which writes text, formatting and selection while `updating` is set, so the view's own
 * signals are not reported back. User edits flow out through textEdited() and selectionMoved(),
 * which compare the view with shownText to tell a real text change from a change of formatting and
 * to send the text before its selection. The values remembered from the last push spare the view
 * needless reformatting.
 */
#include "controls/StyledTextEditor.h"

#include "controls/EditorStyledTextView.h"
#include "text/VideoTextOverlay.h"

#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

QColor qColor(const VideoRGBA& color) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                            float(color.alpha));
}

} // namespace

StyledTextEditor::StyledTextEditor(QWidget* parent)
    : QWidget(parent), view(new EditorStyledTextView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->setAcceptRichText(false);
    // The document must keep no history of its own: push() rewrites text and formats, and those
    // steps would become undoable.
    view->setUndoRedoEnabled(false);
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab goes on to the next control, as in every field of the sidebar: a tab character has
    // no use in a text laid over the video.
    view->setTabChangesFocus(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->document()->setDocumentMargin(7);
    view->setAccessibleName(QStringLiteral("Текст выбранного блока"));
    view->setObjectName(QStringLiteral("styledText.view"));
    connect(view, &QTextEdit::textChanged, this, [this] { textEdited(); });
    connect(view, &QTextEdit::cursorPositionChanged, this, [this] { selectionMoved(); });
    connect(view, &QTextEdit::selectionChanged, this, [this] { selectionMoved(); });
}

StyledTextEditor::~StyledTextEditor() {
    // The view is a child and is deleted by QWidget's destructor, after this class's members are
    // gone. A signal or focus change during that deletion would otherwise run callbacks on
    // destroyed state.
    view->disconnect(this);
    view->focusChanged = nullptr;
    view->historyUndo = nullptr;
    view->historyRedo = nullptr;
}

StyledTextEditor::Selection StyledTextEditor::currentSelection() const {
    const QTextCursor cursor = view->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void StyledTextEditor::push(const VideoTextOverlay& overlay, Selection selection) {
    updating = true;
    applyEnabled();
    view->focusChanged = editing;
    view->historyUndo = undo;
    view->historyRedo = redo;

    // Read before setPlainText(), which puts the caret back at the start.
    const Selection remembered = currentSelection();
    const std::int64_t n = overlay.text.size();
    if (view->toPlainText() != overlay.text) {
        view->setPlainText(overlay.text);
    }
    shownText = overlay.text;

    QTextCharFormat typing;
    QFont font = view->font();
    font.setPixelSize(12);
    typing.setFont(font);
    typing.setForeground(qColor(overlay.style.textColor));
    view->typingFormat = typing;
    view->setCurrentCharFormat(typing);

    const bool same = lastColors && lastBase && lastText && *lastColors == overlay.colorRanges &&
                      *lastBase == overlay.style.textColor && *lastText == overlay.text;
    if (!same) {
        QTextCursor cursor(view->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.setCharFormat(typing);
        for (const VideoTextColorRange& range : overlay.colorRanges) {
            // A range that does not fit is skipped whole, not trimmed: location 3 with length 4 in
            // a text of 5 units ends at 7 and is left out.
            if (range.location < 0 || range.length <= 0 || range.location + range.length > n) {
                continue;
            }
            QTextCharFormat colored;
            colored.setForeground(qColor(range.color));
            cursor.setPosition(int(range.location));
            cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
            // Merging sets only the foreground and leaves the font; where ranges overlap, the
            // later one wins.
            cursor.mergeCharFormat(colored);
        }
        cursor.endEditBlock();
        lastColors = overlay.colorRanges;
        lastBase = overlay.style.textColor;
        lastText = overlay.text;
    }

    Selection shown = lastID && *lastID == overlay.id ? remembered : selection;
    // With n = 5, location 8 becomes 5, and the length is then held to 0.
    shown.location = std::clamp<std::int64_t>(shown.location, 0, n);
    shown.length = std::clamp<std::int64_t>(shown.length, 0, n - shown.location);
    // A matching range is left alone, which also keeps a backwards selection as it is; setting it
    // again would move the caret to its end.
    if (shown != currentSelection()) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(int(shown.location));
        cursor.setPosition(int(shown.location + shown.length), QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    lastID = overlay.id;
    updating = false;
}

void StyledTextEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        applyEnabled();
    }
}

void StyledTextEditor::applyEnabled() {
    const bool enabled = isEnabled();
    view->setReadOnly(!enabled);
    // Must follow setReadOnly(), which picks interaction flags of its own; with no flags, text in
    // a disabled editor cannot even be selected.
    view->setTextInteractionFlags(enabled ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
}

void StyledTextEditor::textEdited() {
    if (updating) {
        return;
    }
    const QString text = view->toPlainText();
    if (text == shownText) {
        return; // only formatting changed
    }
    // Stored first, because selectionMoved() stays silent while the view and shownText differ.
    shownText = text;
    if (changed) {
        changed(text);
    }
    if (selectionChanged) {
        selectionChanged(currentSelection());
    }
}

void StyledTextEditor::selectionMoved() {
    if (updating || view->toPlainText() != shownText) {
        return; // a text edit reports its selection after the text
    }
    if (selectionChanged) {
        selectionChanged(currentSelection());
    }
}

} // namespace morvane

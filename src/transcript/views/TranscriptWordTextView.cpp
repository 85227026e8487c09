/*
 * Puts a find field, hidden at first, above the word text and passes focus and key presses between
 * the two. Ctrl+F reaches the widget from the text and shows the field, which turns Return and
 * Escape into the callbacks it was built with. Searches run on the text's own cursor, so each one
 * goes on from the last match or from where the user has moved since.
 */
#include "transcript/views/TranscriptWordTextView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morvane {

namespace {

// The find field closes on Escape and searches backwards on Shift+Return.
class FindField : public QLineEdit {
public:
    FindField(std::function<void()> close, std::function<void(bool)> find, QWidget* parent)
        : QLineEdit(parent), close(std::move(close)), find(std::move(find)) {}

protected:
    // Both handled keys return before the base class sees them, so QLineEdit's own returnPressed
    // is not emitted for Return.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            find(event->modifiers() & Qt::ShiftModifier);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> close;
    std::function<void(bool)> find;
};

} // namespace

TranscriptWordTextView::TranscriptWordTextView(TranscriptNativeTextView::Callbacks callbacks,
                                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callbacks use `native`, which is assigned further down; they run only on key presses, so
    // after construction.
    finder = new FindField([this] { closeFind(); }, [this](bool back) { findNext(back); }, this);
    finder->setPlaceholderText(QStringLiteral("Найти в расшифровке"));
    finder->setAccessibleName(QStringLiteral("Найти в расшифровке"));
    finder->setClearButtonEnabled(true);
    finder->hide();
    native = new TranscriptNativeTextView(this);
    native->setCallbacks(std::move(callbacks));
    column->addWidget(finder);
    column->addWidget(native, 1);
}

void TranscriptWordTextView::keyPressEvent(QKeyEvent* event) {
    // The text leaves Ctrl+F to its parent.
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranscriptWordTextView::configure(const TranscriptMontageDocument& document,
                                       const TranscriptMontageDocument::Selection& selected,
                                       double time, bool followsPlayback, bool isEnabled) {
    native->setInteractionEnabled(isEnabled);
    native->apply(document, selected, time, followsPlayback);
}

void TranscriptWordTextView::openFind() {
    finder->show();
    finder->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, typing replaces it and Return repeats it.
    finder->selectAll();
}

void TranscriptWordTextView::closeFind() {
    finder->hide();
    // Only the field is hidden: its query stays for the next opening.
    native->setFocus(Qt::OtherFocusReason);
}

void TranscriptWordTextView::findNext(bool backwards) {
    const QString wanted = finder->text();
    if (wanted.isEmpty())
        return;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // A hit selects the match and moves the cursor, so the same call repeated finds the following
    // one.
    if (native->find(wanted, flags))
        return;
    // Wraps round once from the other end of the text.
    const QTextCursor kept = native->textCursor();
    // The cursor has to be moved for the second try, so `kept` brings back the user's place and
    // selection when the text holds no match at all. With a single match already selected, the
    // wrap finds that one again.
    QTextCursor from(native->document());
    from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    native->setTextCursor(from);
    if (!native->find(wanted, flags))
        native->setTextCursor(kept);
}

} // namespace morvane

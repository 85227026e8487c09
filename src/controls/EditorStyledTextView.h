#pragma once

#include <QTextEdit>

#include <functional>

namespace morvane {

// The text view of the styled text editor. Ctrl+Z and Ctrl+Shift+Z go to the editor model's
// history (`historyUndo`, `historyRedo`) instead of the view's own; focus changes are reported
// through `focusChanged`.
class EditorStyledTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit EditorStyledTextView(QWidget* parent = nullptr);

    void performModelUndo();
    void performModelRedo();

    std::function<void(bool)> focusChanged;
    std::function<void()> historyUndo;
    std::function<void()> historyRedo;
    // The format typed text gets: the base colour, whatever colour lies before the caret.
    QTextCharFormat typingFormat;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace morvane

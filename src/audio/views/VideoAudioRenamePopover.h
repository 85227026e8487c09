#pragma once

#include <QFrame>

#include <functional>

class QLineEdit;
class QPushButton;

namespace morvane {

// The popover that renames one added clip: "Название аудиодорожки", a field with the
// placeholder "Название", "Сохраняется при вводе" and "Готово", 280 pixels wide, opened at the
// trailing edge of the clip's row. Every edit goes to `edited` at once (the name is stored while
// typing, so nothing is applied on close); Return, "Готово" and the user closing the popup call
// `finished`. A dismissal by the owner calls nothing.
class VideoAudioRenamePopover : public QFrame {
    Q_OBJECT
public:
    explicit VideoAudioRenamePopover(QWidget* parent = nullptr);

    // Shows `name` in the field, opens the popup beside `row` and focuses the field.
    void present(const QString& name, QWidget& row);
    // Closes the popup without calling `finished`.
    void dismiss();

    QLineEdit& field() { return *nameField; }
    QPushButton& doneButton() { return *done; }

    std::function<void(const QString&)> edited;
    std::function<void()> finished;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* nameField;
    QPushButton* done;
    bool dismissing = false;
};

} // namespace morvane

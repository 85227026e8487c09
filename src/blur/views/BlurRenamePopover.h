#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace morvane {

// The popover that renames one blur region: "Название области", a field with the stored name
// (the default title only as its placeholder), "Пустое имя вернёт стандартное название.",
// "Отмена" and "Сохранить", 280 points wide, opened at the trailing edge of the region's row.
// "Сохранить" and Return hand the text as typed to `saved` and close; "Отмена", Escape and a
// click elsewhere close and save nothing, then call `closed`. A dismissal by the owner calls
// neither.
class BlurRenamePopover : public QFrame {
    Q_OBJECT
public:
    explicit BlurRenamePopover(QWidget* parent = nullptr);

    // Shows `name` in the field with `placeholder`, opens the popup beside `row` and focuses
    // the field.
    void present(const QString& name, const QString& placeholder, QWidget& row);
    // Closes the popup without calling anything.
    void dismiss();
    // "Сохранить": hands the field's text to `saved`, then closes.
    void save();

    QLineEdit& field() { return *nameField; }
    QPushButton& saveButton() { return *saving; }
    QPushButton& cancelButton() { return *cancelling; }

    std::function<void(const QString&)> saved;
    std::function<void()> closed;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* nameField;
    QPushButton* cancelling;
    QPushButton* saving;
    bool quiet = false;
};

} // namespace morvane

#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace morvane {

// The small window that renames a part of the main track: the stored name (empty for an
// automatic one, which shows as the placeholder), "Отмена" and "Сохранить". A name longer than
// 160 characters after trimming cannot be saved; Return saves, Escape cancels.
class SpanRenamePopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int nameLimit = 160;

    SpanRenamePopover(const QString& name, const QString& placeholder, QWidget* parent = nullptr);

    // Called with the text as typed when the user saves.
    std::function<void(const QString& name)> onCommit;

    QLineEdit& field() { return *nameField; }
    QPushButton& saveButton() { return *save; }
    void commit();

private:
    bool fits() const;

    QLineEdit* nameField;
    QPushButton* save;
};

} // namespace morvane

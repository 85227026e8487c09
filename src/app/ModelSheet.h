#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QWidget;

namespace morvane {

class ObservableObject;

// A window-modal dialog over the main window that follows one flag of the editor model: shown
// while the flag is true, hidden and deleted once it is false. When the dialog ends by itself
// (done, accept or reject) while the flag is still true, `dismissed` writes the flag back.
class ModelSheet : public QObject {
    Q_OBJECT
public:
    ModelSheet(ObservableObject& model, QWidget& window, std::function<bool()> isShown,
               std::function<QDialog*(QWidget* parent)> make, std::function<void()> dismissed);
    ~ModelSheet() override;

    // The dialog while it is shown.
    QDialog* dialog() const { return sheet; }

    void refresh();

private:
    QWidget& window;
    std::function<bool()> isShown;
    std::function<QDialog*(QWidget*)> make;
    std::function<void()> dismissed;
    QPointer<QDialog> sheet;
};

} // namespace morvane

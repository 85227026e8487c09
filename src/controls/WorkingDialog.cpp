/*
 * Puts both ways of dismissing a dialog, reject() and the close event, behind one `working` check
 * and leaves taking it down to `onClose`.
 */
#include "controls/WorkingDialog.h"

#include <QCloseEvent>

namespace morvane {

WorkingDialog::WorkingDialog(std::function<bool()> working, std::function<void()> onClose,
                             QWidget* parent)
    : QDialog(parent), onClose(std::move(onClose)), working(std::move(working)) {}

void WorkingDialog::reject() {
    if (working())
        return;
    // QDialog::reject() is not called, so hiding the dialog is up to the callback.
    onClose();
}

void WorkingDialog::closeEvent(QCloseEvent* event) {
    if (working()) {
        event->ignore();
        return;
    }
    event->accept();
    onClose();
}

} // namespace morvane

/*
 * Turns each change signal of the model into making or ending one dialog, with the sheet pointer
 * telling whether it exists.
 */
#include "app/ModelSheet.h"

#include "platform/ObservableObject.h"

#include <QDialog>
#include <QWidget>

namespace morvane {

ModelSheet::ModelSheet(ObservableObject& model, QWidget& window, std::function<bool()> isShown,
                       std::function<QDialog*(QWidget*)> make, std::function<void()> dismissed)
    : QObject(&window), window(window), isShown(std::move(isShown)), make(std::move(make)),
      dismissed(std::move(dismissed)) {
    connect(&model, &ObservableObject::changed, this, &ModelSheet::refresh);
    refresh();
}

ModelSheet::~ModelSheet() {
    delete sheet.data();
}

void ModelSheet::refresh() {
    const bool shown = isShown();
    if (shown && !sheet) {
        sheet = make(&window);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, this, [this] {
            // The dialog's own finished handler, connected earlier, may already have cleared the
            // flag; then there is nothing to write back.
            if (isShown())
                dismissed();
        });
        sheet->show();
    } else if (!shown && sheet) {
        QDialog* ending = sheet;
        sheet = nullptr;
        ending->hide();
        // Deletion is deferred because refresh can run inside this dialog's own finished signal.
        ending->deleteLater();
    }
}

} // namespace morvane

/*
 * Builds the prompts as modal message boxes and one progress dialog. The closures share a single
 * slot for that dialog: progress fills it on demand, while readyToInstall, error and closeProgress
 * empty it. Questions block their caller until answered.
 */
#include "platform/update/UpdatePrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <memory>

namespace morvane {

namespace {

const QString windowTitle = QStringLiteral("Обновление Тромбалки");

UpdateChoice ask(const QString& text, const QString& informative, const QString& accept,
                 const QString& decline) {
    QMessageBox box(QMessageBox::Question, windowTitle, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    box.addButton(decline, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    // Runs a nested event loop, so timers and network replies are still handled while the box is
    // open.
    box.exec();
    // Only the accept button installs; closing the box by other means counts as dismiss.
    return box.clickedButton() == yes ? UpdateChoice::install : UpdateChoice::dismiss;
}

void tell(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, windowTitle, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace

UpdatePrompts UpdatePrompts::dialogs() {
    // The closures are copied, so they share the slot through a shared_ptr. The QPointer inside
    // turns null when Qt deletes the dialog, for example with its parent window.
    auto progressWindow = std::make_shared<QPointer<QProgressDialog>>();
    auto closeProgress = [progressWindow] {
        // Deletion waits for the event loop, but the slot is emptied at once, so a later progress
        // report starts a new dialog.
        if (*progressWindow)
            (*progressWindow)->deleteLater();
        *progressWindow = nullptr;
    };
    UpdatePrompts prompts;
    prompts.updateFound = [](const UpdateFeedItem& item, const UpdateState&) {
        return ask(QStringLiteral("Доступна новая версия Тромбалки: %1.").arg(item.displayVersion),
                   QStringLiteral("Обновление будет загружено и проверено, а установка начнётся "
                                  "после вашего подтверждения."),
                   QStringLiteral("Загрузить"), QStringLiteral("Не сейчас"));
    };
    prompts.readyToInstall = [closeProgress] {
        closeProgress();
        return ask(QStringLiteral("Обновление загружено и проверено."),
                   QStringLiteral("Тромбалка установит его и перезапустится."),
                   QStringLiteral("Установить и перезапустить"), QStringLiteral("Не сейчас"));
    };
    prompts.information = [](const QString& message) { tell(QMessageBox::Information, message); };
    prompts.error = [closeProgress](const QString& message) {
        closeProgress();
        tell(QMessageBox::Warning, message);
    };
    // An unknown total sets the range to 0..0, which Qt draws as a busy bar. For 5000 bytes the
    // maximum is 5000 / 1024 + 1 = 5 and the final value 4; staying below the maximum keeps the
    // dialog from resetting and hiding itself.
    prompts.progress = [progressWindow](qint64 received, qint64 total) {
        if (!*progressWindow) {
            auto* dialog = new QProgressDialog(QStringLiteral("Загрузка обновления…"), QString(), 0,
                                               0, QApplication::activeWindow());
            dialog->setWindowTitle(windowTitle);
            dialog->setCancelButton(nullptr);
            // Shows the dialog without Qt's usual delay of a few seconds.
            dialog->setMinimumDuration(0);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            *progressWindow = dialog;
        }
        // Whole kibibytes keep the values inside the dialog's int range for any archive.
        (*progressWindow)->setMaximum(total > 0 ? int(total / 1024) + 1 : 0);
        (*progressWindow)->setValue(total > 0 ? int(received / 1024) : 0);
    };
    prompts.closeProgress = closeProgress;
    return prompts;
}

} // namespace morvane

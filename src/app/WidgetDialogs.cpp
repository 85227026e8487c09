#include "app/WidgetDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace morvane::WidgetDialogs {

EditorDialogs make(std::function<QWidget*()> parent) {
    EditorDialogs dialogs;
    dialogs.askDiscardChanges = [parent] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Тромбалка"),
                        QStringLiteral("Сохранить изменения проекта?"), QMessageBox::NoButton,
                        parent());
        box.setObjectName(QStringLiteral("discardChangesQuestion"));
        box.setInformativeText(QStringLiteral(
            "Точки среза и список фрагментов можно сохранить, чтобы продолжить позже."));
        QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
        QPushButton* discard =
            box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            return DiscardChangesAnswer::save;
        if (box.clickedButton() == discard)
            return DiscardChangesAnswer::discard;
        return DiscardChangesAnswer::cancel;
    };
    dialogs.chooseSaveFile = [parent](const QString& title,
                                      const QString& proposedName) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(parent(), title, proposedName);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    dialogs.chooseOpenFile = [parent](const QString& title) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent(), title);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    dialogs.showMessage = [parent](const QString& message, const QString& informativeText) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Тромбалка"), message,
                        QMessageBox::NoButton, parent());
        box.setInformativeText(informativeText);
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.exec();
    };
    return dialogs;
}

} // namespace morvane::WidgetDialogs

/*
 * Fills an ExportPanels with two functions that each open a modal dialog and return the chosen
 * path, or nothing when the user backs out. Both hold their own copy of `parent` and call it at
 * each opening, so the dialog sits over the window that is current then, not the one at setup.
 */
#include "export/ExportPanelDialogs.h"

#include "controls/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>

namespace morvane::ExportPanelDialogs {

ExportPanels make(std::function<QWidget*()> parent) {
    ExportPanels panels;
    panels.chooseFolder = [parent](const ExportPanels::Folder& request) -> std::optional<QString> {
        QFileDialog dialog(parent(), request.title, request.start.value_or(QDir::homePath()));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, request.button);
        // Cancelling and accepting with nothing selected give the caller the same empty answer.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    panels.chooseFile = [parent](const ExportPanels::File& request) -> std::optional<QString> {
        SaveFileDialog dialog(parent(), request.title, request.start.value_or(QDir::homePath()));
        dialog.setLabelText(QFileDialog::Accept, request.button);
        const QString kind = request.audioOnly ? QStringLiteral("Аудио") : QStringLiteral("Видео");
        // For a video with the extension mp4 the filter reads "Видео (*.mp4)".
        dialog.setNameFilter(kind + QStringLiteral(" (*.") + request.extension + u')');
        dialog.setDefaultSuffix(request.extension);
        dialog.selectFile(request.proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.chosenFile().isEmpty())
            return std::nullopt;
        return dialog.chosenFile();
    };
    return panels;
}

} // namespace morvane::ExportPanelDialogs

/*
 * Builds the join window's file panels as closures over `parent`. The closures call `parent` when
 * a panel opens, not when make() runs, so the dialog goes over the window that exists then. Each
 * panel blocks until it is closed, and the folder and save panels turn a missing choice into an
 * empty optional.
 */
#include "app/VideoMergePanelDialogs.h"

#include "controls/OpenFilesDialog.h"
#include "controls/SaveFileDialog.h"
#include "export/editing/FileManagerReveal.h"

#include <QFileDialog>

namespace morvane::VideoMergePanelDialogs {

VideoMergeDialogs make(std::function<QWidget*()> parent) {
    VideoMergeDialogs dialogs;
    dialogs.chooseFiles = [parent] {
        OpenFilesDialog dialog(parent(), QStringLiteral("Добавить видео для склейки"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Добавить"));
        dialog.exec();
        return dialog.chosenFiles();
    };
    dialogs.chooseFolder = [parent](const std::optional<QString>& folder) {
        QFileDialog dialog(parent(), QStringLiteral("Папка для склеенного видео"),
                           folder.value_or(QString()));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
        // The selection counts only after acceptance, since a file dialog can name a current
        // folder even when cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(dialog.selectedFiles().front());
    };
    dialogs.save = [parent](const QString& folder, const QString& proposedName,
                            const QString& extension) {
        SaveFileDialog dialog(parent(), QStringLiteral("Склеить видео"), folder);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Склеить"));
        // The join refuses an existing file with its own message; asking to replace one would
        // promise what never happens.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // The extension comes without a dot: "mp4" gives the filter "*.mp4", and the default
        // suffix completes a typed "film" to "film.mp4".
        dialog.setNameFilter(QStringLiteral("*.") + extension);
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(proposedName);
        dialog.exec();
        const QString chosen = dialog.chosenFile();
        // An empty path means nothing was chosen and must not reach the join as a file name.
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    };
    dialogs.reveal = [](const QString& path) { FileManagerReveal::show({path}); };
    return dialogs;
}

} // namespace morvane::VideoMergePanelDialogs

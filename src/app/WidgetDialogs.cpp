/*
 * Supplies the editor's questions and file panels as closures over real Qt dialogs. The closures
 * ask `parent` for the window at each opening and block until the dialog is closed. The file
 * panels share one remembered folder: a choice in one of them moves the starting point of the
 * next, unless the panel names its own folder. The folder panel neither uses nor changes it.
 */
#include "app/WidgetDialogs.h"

#include "controls/OpenFilesDialog.h"
#include "controls/SaveFileDialog.h"
#include "editor/RecentDocuments.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace morvane::WidgetDialogs {

QStringList openFilters() {
    return {QStringLiteral("Видео и проекты Тромбалки (*.mp4 *.m4v *.mov *.mkv *.webm *.avi "
                           "*.mpg *.mpeg *.ts *.mts *.m2ts *.vob *.flv *.wmv *.3gp *.ogv *.dv "
                           "*.morvane)"),
            QStringLiteral("Все файлы (*)")};
}

// Picks the first candidate that still exists: the document's folder, the last chosen one, then
// the folders of the recent documents in list order, and at last the home folder. With no
// document, a deleted last folder and the recent file "/v/a.morvane", the result is "/v" if that
// folder exists.
QString startFolder(const std::optional<QString>& documentFolder, const QString& lastChosen,
                    const QStringList& recentDocuments) {
    const auto existing = [](const QString& folder) {
        // The empty string is refused first because it means no folder has been chosen yet.
        return !folder.isEmpty() && QFileInfo(folder).isDir();
    };
    if (documentFolder && existing(*documentFolder))
        return *documentFolder;
    if (existing(lastChosen))
        return lastChosen;
    for (const QString& document : recentDocuments) {
        // Only the folder has to exist; a recent document that was itself deleted still leads to
        // its place.
        const QString folder = QFileInfo(document).absolutePath();
        if (existing(folder))
            return folder;
    }
    return QDir::homePath();
}

EditorDialogs make(std::function<QWidget*()> parent,
                   std::function<std::optional<QString>()> documentFolder) {
    // The folder of the file last chosen in any of the panels, for this run.
    auto lastChosen = std::make_shared<QString>();
    // Evaluated at each opening, so it sees the current document, the latest choice and the
    // present recent list. `documentFolder` may be an empty function and then counts as no
    // document.
    const auto start = [documentFolder, lastChosen] {
        return startFolder(documentFolder ? documentFolder() : std::nullopt, *lastChosen,
                           RecentDocuments::paths());
    };
    // Turns an empty path into no choice without touching the remembered folder, so a cancelled
    // panel does not move the next one. The closures copy the shared pointer, not the string,
    // which is how they see each other's choices.
    const auto remember = [lastChosen](const QString& path) -> std::optional<QString> {
        if (path.isEmpty())
            return std::nullopt;
        *lastChosen = QFileInfo(path).absolutePath();
        return path;
    };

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
        // Escape or closing the window counts as cancel, so changes are not dropped without an
        // explicit answer.
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            return DiscardChangesAnswer::save;
        if (box.clickedButton() == discard)
            return DiscardChangesAnswer::discard;
        // Anything but the two explicit answers ends as cancel.
        return DiscardChangesAnswer::cancel;
    };
    dialogs.chooseSaveFile = [parent, start, remember](const QString& title,
                                                       const QString& proposedName) {
        SaveFileDialog dialog(parent(), title, start());
        // Only the last extension counts: "cut.mp4" gives the filter "*.mp4" and completes a name
        // typed without one. A proposed name without an extension leaves the panel unfiltered.
        const QString suffix = QFileInfo(proposedName).suffix();
        if (!suffix.isEmpty()) {
            dialog.setNameFilter(QStringLiteral("*.") + suffix);
            dialog.setDefaultSuffix(suffix);
        }
        dialog.selectFile(proposedName);
        dialog.exec();
        return remember(dialog.chosenFile());
    };
    dialogs.chooseSavePanelFile = [parent, start, remember](const EditorDialogs::SavePanel& panel) {
        // A folder named by the caller wins over the remembered one, but the file chosen there is
        // still remembered.
        SaveFileDialog dialog(parent(), panel.title,
                              panel.folder.isEmpty() ? start() : panel.folder);
        if (!panel.button.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, panel.button);
        dialog.setNameFilter(QStringLiteral("*.") + panel.extension);
        dialog.setDefaultSuffix(panel.extension);
        dialog.selectFile(panel.proposedName);
        dialog.exec();
        return remember(dialog.chosenFile());
    };
    // One file of an open panel; an empty button keeps the panel's own.
    const auto openOne = [parent, start, remember](const EditorDialogs::FilePanel& panel) {
        OpenFilesDialog dialog(parent(), panel.title,
                               panel.folder.isEmpty() ? start() : panel.folder);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!panel.button.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, panel.button);
        dialog.setNameFilters(panel.filters);
        if (dialog.exec() != QDialog::Accepted)
            return std::optional<QString>();
        // value(0) gives an empty string for an empty list, which `remember` turns into no choice.
        return remember(dialog.chosenFiles().value(0));
    };
    dialogs.chooseOpenFile = [openOne](const QString& title) {
        return openOne({title, QString(), openFilters()});
    };
    dialogs.choosePanelFile = openOne;
    dialogs.choosePanelFiles = [parent, start, remember](const EditorDialogs::FilePanel& panel) {
        OpenFilesDialog dialog(parent(), panel.title,
                               panel.folder.isEmpty() ? start() : panel.folder);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (!panel.button.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, panel.button);
        dialog.setNameFilters(panel.filters);
        if (dialog.exec() != QDialog::Accepted)
            return QStringList();
        const QStringList chosen = dialog.chosenFiles();
        // One folder is kept for the whole selection, taken from its first file. The result of
        // `remember` is not needed, as the full list is returned.
        if (!chosen.isEmpty())
            remember(chosen.constFirst());
        return chosen;
    };
    dialogs.chooseFolder = [parent](const QString& title) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent(), title);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };
    dialogs.showMessage = [parent](const QString& message, const QString& informativeText) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Тромбалка"), message,
                        QMessageBox::NoButton, parent());
        box.setInformativeText(informativeText);
        // The added button is made the default so that Enter closes the message.
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.exec();
    };
    return dialogs;
}

} // namespace morvane::WidgetDialogs

#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace morvane {

// The answers of the unsaved-changes question, in the order of its buttons.
enum class DiscardChangesAnswer { save, discard, cancel };

// The questions the editor model asks the user. The model opens no window itself: the
// application installs real dialogs here, tests answer them. The model's defaults answer as a
// user who closes every dialog would: cancel, no file.
struct EditorDialogs {
    // An open panel for one file with its own title and accept button, offering `filters`
    // (name filters such as "Аудио (*.wav *.mp3)", the first one chosen).
    struct FilePanel {
        QString title;
        QString button;
        QStringList filters;
        // The folder the panel opens in; empty: the panels' usual one.
        QString folder;
    };
    // A save panel with its own title and accept button, opening in `folder` with
    // `proposedName`, for files of one extension. New folders can be made in it, and it asks
    // before an existing file is replaced.
    struct SavePanel {
        QString title;
        QString button;
        QString folder;
        QString proposedName;
        // Without the dot.
        QString extension;
    };

    // "Сохранить изменения проекта?" with "Сохранить", "Не сохранять", "Отмена".
    std::function<DiscardChangesAnswer()> askDiscardChanges;
    // A save panel titled `title` proposing `proposedName`; the chosen path or none.
    std::function<std::optional<QString>(const QString& title, const QString& proposedName)>
        chooseSaveFile;
    // An open panel for one file (folders not selectable); the chosen path or none.
    std::function<std::optional<QString>(const QString& title)> chooseOpenFile;
    // A FilePanel; the chosen path or none.
    std::function<std::optional<QString>(const FilePanel& panel)> choosePanelFile;
    // A FilePanel in which several files can be chosen at once; the chosen paths in the panel's
    // order, none when cancelled.
    std::function<QStringList(const FilePanel& panel)> choosePanelFiles;
    // A SavePanel; the chosen path or none.
    std::function<std::optional<QString>(const SavePanel& panel)> chooseSavePanelFile;
    // An open panel for one folder (files not selectable); the chosen folder or none.
    std::function<std::optional<QString>(const QString& title)> chooseFolder;
    // A modal message with one default button.
    std::function<void(const QString& message, const QString& informativeText)> showMessage;

    // The answers of a user who closes every dialog.
    static EditorDialogs closingEverything();
};

} // namespace morvane

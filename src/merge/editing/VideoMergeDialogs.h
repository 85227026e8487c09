#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvane {

// The panels of the join window. The model opens no window itself: the application installs real
// panels here, tests answer them. The defaults answer as a user who closes every panel would.
struct VideoMergeDialogs {
    // "Добавить видео для склейки": several files, no folders, no type filter; the chosen files
    // in the panel's order, none when cancelled.
    std::function<QStringList()> chooseFiles;
    // "Папка для склеенного видео": one folder, started in `folder` when given; none when
    // cancelled.
    std::function<std::optional<QString>(const std::optional<QString>& folder)> chooseFolder;
    // "Склеить видео": a save panel in `folder` proposing `proposedName`, offering only files of
    // `extension`; the chosen path or none.
    std::function<std::optional<QString>(const QString& folder, const QString& proposedName,
                                         const QString& extension)>
        save;
    // Shows `path` selected in the desktop's file manager.
    std::function<void(const QString& path)> reveal;

    static VideoMergeDialogs closingEverything();
};

} // namespace morvane

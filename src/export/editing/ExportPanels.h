#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace morvane {

// The export's file panels. The editor model opens no window itself: the application installs
// real panels here, tests answer them. The defaults answer as a user who cancels every panel.
struct ExportPanels {
    struct Folder {
        QString title;
        QString button;
        // The folder the panel starts in; none: the panel's own choice.
        std::optional<QString> start;
    };
    struct File {
        QString title;
        QString button;
        std::optional<QString> start;
        QString proposedName;
        // The one extension the panel offers (without the dot).
        QString extension;
        bool audioOnly = false;
    };

    // A folder panel (folders only, new folders allowed); the chosen folder or none.
    std::function<std::optional<QString>(const Folder&)> chooseFolder;
    // A save panel; the chosen path as typed (its extension is checked by the caller) or none.
    std::function<std::optional<QString>(const File&)> chooseFile;

    static ExportPanels cancellingEverything();
};

} // namespace morvane

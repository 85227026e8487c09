/*
 * Gives the model a set of answers that stands in for dialogs, so code that asks a question takes
 * its cancelled path without opening a window.
 */
#include "editor/EditorDialogs.h"

namespace morvane {

// Each callback is filled, because calling an empty std::function throws; a caller can replace
// single answers in the returned value.
EditorDialogs EditorDialogs::closingEverything() {
    return {
        .askDiscardChanges = [] { return DiscardChangesAnswer::cancel; },
        .chooseSaveFile = [](const QString&, const QString&) -> std::optional<QString> {
            return std::nullopt;
        },
        .chooseOpenFile = [](const QString&) -> std::optional<QString> { return std::nullopt; },
        .choosePanelFile = [](const FilePanel&) -> std::optional<QString> { return std::nullopt; },
        .choosePanelFiles = [](const FilePanel&) { return QStringList(); },
        .chooseSavePanelFile = [](const SavePanel&) -> std::optional<QString> {
            return std::nullopt;
        },
        .chooseFolder = [](const QString&) -> std::optional<QString> { return std::nullopt; },
        .showMessage = [](const QString&, const QString&) {},
    };
}

} // namespace morvane

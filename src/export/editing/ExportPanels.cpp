/*
 * Fills both panel callbacks with lambdas that return no path, so they are callable before real
 * ones are installed.
 */
#include "export/editing/ExportPanels.h"

namespace morvane {

ExportPanels ExportPanels::cancellingEverything() {
    ExportPanels panels;
    panels.chooseFolder = [](const Folder&) { return std::optional<QString>(); };
    panels.chooseFile = [](const File&) { return std::optional<QString>(); };
    return panels;
}

} // namespace morvane

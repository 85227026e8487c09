#pragma once

#include "export/editing/ExportPanels.h"

#include <functional>

class QWidget;

namespace morvane {

// The export's panels as real file dialogs over the window that `parent` gives. The save panel
// offers only the export's one extension and adds it to a name typed without one.
namespace ExportPanelDialogs {

ExportPanels make(std::function<QWidget*()> parent);

} // namespace ExportPanelDialogs
} // namespace morvane

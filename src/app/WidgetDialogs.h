#pragma once

#include "editor/EditorDialogs.h"

#include <functional>

class QWidget;

namespace morvane {

// The editor model's questions as real dialogs: the unsaved-changes question, the open and save
// panels and the one-button message, each over the window that `parent` gives.
namespace WidgetDialogs {

EditorDialogs make(std::function<QWidget*()> parent);

} // namespace WidgetDialogs
} // namespace morvane

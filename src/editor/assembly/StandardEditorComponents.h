#pragma once

#include "editor/EditorComponent.h"

#include <vector>

namespace morvane {

// The components of the program's editor model, in the order the model builds them.
std::vector<EditorComponentFactory> standardEditorComponents();

} // namespace morvane

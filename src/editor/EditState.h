#pragma once

#include "editor/EditCoreSlice.h"
#include "editor/EditSlice.h"

#include <memory>
#include <vector>

namespace morvane {

// The undo snapshot of the document: everything undo and redo put back, and what the dirty
// state compares with the state at the last save. It is the core slice plus one slice per
// component of the model, in the model's order (none for a component without undoable state);
// a component adds its slice by overriding EditorComponent::editSlice() and restoreEditSlice().
// The source, its facts, the export settings and every job state are not part of it.
struct EditState {
    EditCoreSlice core;
    std::vector<std::shared_ptr<const EditSlice>> components;
};

} // namespace morvane

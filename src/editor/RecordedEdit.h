#pragma once

#include "editor/EditState.h"

#include <optional>
#include <vector>

namespace morvane {

// What one recordEdit() did to the undo and redo stacks, so that retractEdit() can put both back
// exactly: whether it pushed a step, the oldest step it dropped to stay within the limit, and the
// redo stack it cleared.
struct RecordedEdit {
    bool pushed = false;
    std::optional<EditState> dropped;
    std::vector<EditState> clearedRedo;
};

} // namespace morvane

/*
 * Reads the motion setting afresh at each call; without stored settings the motion stays on.
 */
#include "insertion/views/InsertionMotion.h"

#include "editor/EditorViewModel.h"

namespace morvane::InsertionMotion {

bool isReduced(const EditorViewModel& model) {
    const auto& defaults = model.userDefaults();
    return defaults && defaults->boolean(reduceMotionKey).value_or(false);
}

} // namespace morvane::InsertionMotion

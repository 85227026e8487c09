#pragma once

#include "editor/EditorViewModel.h"
#include "reframe/views/ReframeComponents.h"

namespace morvane::test {

// The 9:16 components of a model built with the standard components, as the window hands them
// to the frame's views.
inline ReframeComponents reframeComponentsOf(const EditorViewModel& model) {
    const EditorComponentRegistry& built = model.componentRegistry();
    return {built.get<VerticalReframeEditing>(), built.get<VerticalTrackingEditing>(),
            built.get<SmartLayoutEditing>(), built.get<SmartPanelCropEditing>()};
}

} // namespace morvane::test

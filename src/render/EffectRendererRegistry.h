#pragma once

#include "core/EffectStage.h"
#include "render/EffectLayer.h"

#include <functional>
#include <map>

namespace morvane {

class EditorViewModel;

// The one table of the preview's stage renderers: each feature that draws on the frame
// registers, once, the function that snapshots its current settings as a layer. The preview
// asks for the layers of the editor's current state, always in the fixed stage order. GUI
// thread only.
class EffectRendererRegistry {
public:
    // The feature's layer for the editor's state now; none when it draws nothing.
    using Provider = std::function<std::shared_ptr<const EffectLayer>(const EditorViewModel&)>;

    // False (and nothing changes) when the stage already has its renderer.
    bool add(EffectStage stage, Provider provider);
    bool contains(EffectStage stage) const { return providers.contains(stage); }

    // The layers of every registered stage that draws something, in stage order.
    EffectLayers layers(const EditorViewModel& model) const;

private:
    std::map<EffectStage, Provider> providers;
};

} // namespace morvane

#pragma once

#include "core/EffectStage.h"
#include "document/EffectRecords.h"
#include "render/EffectLayer.h"

#include <functional>
#include <map>

namespace morvane {

class EditorViewModel;

// The one table of the stage renderers, for the preview and the per-frame export alike: each
// feature that draws on the frame registers, once, the function that makes its layer from a set
// of effect records. The export asks for the layers of a fragment's own records; the preview for
// those of the editor's current state, which the records function gives. Layers always come in
// the fixed stage order. GUI thread only.
class EffectRendererRegistry {
public:
    // The feature's layer for these records; none when it draws nothing.
    using Provider = std::function<std::shared_ptr<const EffectLayer>(const EffectRecords&)>;
    // The records the preview draws now: the selection's, as each feature shows it live.
    using PreviewRecords = std::function<EffectRecords(const EditorViewModel&)>;

    // False (and nothing changes) when the stage already has its renderer.
    bool add(EffectStage stage, Provider provider);
    bool contains(EffectStage stage) const { return providers.contains(stage); }
    void setPreviewRecords(PreviewRecords records) { previewRecords = std::move(records); }

    // The layers of every registered stage that draws something with `records`, in stage order.
    EffectLayers layers(const EffectRecords& records) const;
    // The layers of the editor's state now (none without a records function).
    EffectLayers layers(const EditorViewModel& model) const;

private:
    std::map<EffectStage, Provider> providers;
    PreviewRecords previewRecords;
};

} // namespace morvane

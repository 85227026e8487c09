#pragma once

#include "core/EffectStage.h"
#include "document/EffectRecords.h"
#include "render/EffectRendererRegistry.h"

#include <vector>

namespace morvane {

// One stage of the preview and the function that makes its layer from the editor's state.
struct PreviewLayerEntry {
    EffectStage stage;
    EffectRendererRegistry::Provider provider;
};

// The preview's layers, in stage order: what the program's EffectRendererRegistry is given.
// Each feature that draws on the preview adds its one line here.
std::vector<PreviewLayerEntry> standardPreviewLayers();

// The same stages drawn from one fragment's own records (not the live editor's), in stage
// order: what the per-frame export draws each frame with.
EffectLayers fragmentLayers(const EffectRecords& records);

} // namespace morvane

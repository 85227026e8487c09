#pragma once

#include "core/EffectStage.h"
#include "document/EffectRecords.h"
#include "render/EffectRendererRegistry.h"
#include "speed/render/VideoSpeedExport.h"

#include <vector>

namespace morvane {

class EditorViewModel;

// One stage of the frame and the function that makes its layer from a set of effect records.
struct PreviewLayerEntry {
    EffectStage stage;
    EffectRendererRegistry::Provider provider;
};

// The stages drawn on the frame, in stage order: what the program's EffectRendererRegistry is
// given, for the preview and the per-frame export alike. Each feature that draws on the frame
// adds its one line here.
std::vector<PreviewLayerEntry> standardPreviewLayers();

// The records the preview draws: the selection's, with each feature's live adjustments (a
// region or zoom whose track no longer fits, texts on a cut-out subject, media the preview
// leaves out).
EffectRecords previewRecords(const EditorViewModel& model);

// A registry holding the standard stages and the preview's records.
void registerStandardPreviewLayers(EffectRendererRegistry& registry);

} // namespace morvane

namespace morvane {

// How the per-frame export draws a fragment: with the layers `registry` makes from the
// fragment's own records (not the live editor's), as the preview draws them; no renderer when no
// stage draws anything, so that the export passes such frames on undrawn. The registry is held
// by copy: an export never reaches back into the editor.
VideoSpeedExport::Renderers fragmentRenderers(EffectRendererRegistry registry);

} // namespace morvane

/*
 * Keeps one layer maker per stage and builds layer lists by walking effectStageOrder, so the order
 * of registration does not affect the result. The view-model overload turns the editor's state
 * into records and hands them to the records overload.
 */
#include "render/EffectRendererRegistry.h"

namespace morvane {

bool EffectRendererRegistry::add(EffectStage stage, Provider provider) {
    // An empty function is refused too, since calling it in layers() would throw.
    if (!provider || providers.contains(stage))
        return false;
    providers.emplace(stage, std::move(provider));
    return true;
}

EffectLayers EffectRendererRegistry::layers(const EffectRecords& records) const {
    EffectLayers result;
    for (const EffectStage stage : effectStageOrder) {
        const auto found = providers.find(stage);
        if (found == providers.end())
            continue;
        // A layer that reports another stage is dropped like a null one, as it would break the
        // stage order.
        if (auto layer = found->second(records); layer && layer->stage() == stage)
            result.push_back(std::move(layer));
    }
    return result;
}

EffectLayers EffectRendererRegistry::layers(const EditorViewModel& model) const {
    if (!previewRecords)
        return {};
    return layers(previewRecords(model));
}

} // namespace morvane

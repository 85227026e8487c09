#include "editor/assembly/StandardPreviewLayers.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/render/BlurLayer.h"
#include "document/FeatureTable.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/render/DynamicLayer.h"
#include "editor/EditorViewModel.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/render/MediaLayer.h"
#include "reframe/render/ReframeLayoutLayer.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/VideoTextLayer.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/render/AutoZoomLayer.h"

namespace morvane {

std::vector<PreviewLayerEntry> standardPreviewLayers() {
    return {
        {EffectStage::layout,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             return ReframeLayoutLayer::make(
                 model.selectionValue(FeatureTable::entry<VerticalReframe>()));
         }},
        {EffectStage::blur,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             // A region whose track no longer fits is drawn at its base box.
             return BlurLayer::make(BlurLayer::onFrame(
                 model.componentRegistry().get<VideoBlurEditing>().previewBlurRegions()));
         }},
        {EffectStage::media,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             return MediaLayer::make(
                 model.componentRegistry().get<VideoMediaEditing>().previewedVideoMedia(),
                 model.selectionValue(FeatureTable::entry<VideoBlurRegion>()),
                 [](const VideoForegroundMask& foreground, double at, QSize canvas) {
                     return VideoForegroundRenderer::mask(foreground, at, QSizeF(canvas));
                 });
         }},
        {EffectStage::zoom,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             // A tracked zoom whose path no longer fits is left out.
             return AutoZoomLayer::make(
                 model.componentRegistry().get<VideoAutoZoomEditing>().previewAutoZooms(),
                 model.selectionValue(FeatureTable::entry<VerticalReframe>()));
         }},
        {EffectStage::text,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             return VideoTextLayer::make(
                 model.componentRegistry().get<VideoTextEditing>().previewVideoTexts());
         }},
        {EffectStage::dynamic,
         [](const EditorViewModel& model) -> std::shared_ptr<const EffectLayer> {
             return DynamicLayer::make(
                 model.componentRegistry().get<VideoDynamicEditing>().selectionVideoDynamics());
         }},
    };
}

EffectLayers fragmentLayers(const EffectRecords& records) {
    const auto mask = [](const VideoForegroundMask& foreground, double at, QSize canvas) {
        return VideoForegroundRenderer::mask(foreground, at, QSizeF(canvas));
    };
    const std::vector<std::shared_ptr<const EffectLayer>> made{
        ReframeLayoutLayer::make(records.verticalReframe),
        BlurLayer::make(BlurLayer::onFrame(records.blurRegions)),
        MediaLayer::make(records.videoMedia, records.blurRegions, mask),
        AutoZoomLayer::make(records.autoZooms, records.verticalReframe),
        VideoTextLayer::make(records.videoTexts),
        DynamicLayer::make(records.videoDynamics),
    };
    EffectLayers layers;
    for (const std::shared_ptr<const EffectLayer>& layer : made)
        if (layer)
            layers.push_back(layer);
    return layers;
}

} // namespace morvane

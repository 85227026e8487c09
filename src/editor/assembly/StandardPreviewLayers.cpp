/*
 * Turns effect records into the layers drawn over a frame. A table pairs each stage with a
 * function that makes its layer, and an EffectRendererRegistry receives that table along with
 * previewRecords, which gathers the live editor's records. The per-frame export uses such a
 * registry too, but asks it for the layers of one fragment and wraps them in a function that draws
 * frame after frame.
 */
#include "editor/assembly/StandardPreviewLayers.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/render/BlurLayer.h"
#include "blur/render/VideoBlurPreview.h"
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
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             return ReframeLayoutLayer::make(records.verticalReframe);
         }},
        {EffectStage::blur,
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             return BlurLayer::make(BlurLayer::onFrame(records.blurRegions));
         }},
        {EffectStage::media,
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             // The layer gets foreground masks through this callback, asked for by time and canvas
             // size.
             return MediaLayer::make(
                 records.videoMedia, records.blurRegions,
                 [](const VideoForegroundMask& foreground, double at, QSize canvas) {
                     return VideoForegroundRenderer::mask(foreground, at, QSizeF(canvas));
                 });
         }},
        {EffectStage::zoom,
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             // The zoom layer reads the reframe record as well as the zooms, so a change to
             // verticalReframe concerns both this stage and the layout stage.
             return AutoZoomLayer::make(records.autoZooms, records.verticalReframe);
         }},
        {EffectStage::text,
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             return VideoTextLayer::make(records.videoTexts);
         }},
        {EffectStage::dynamic,
         [](const EffectRecords& records) -> std::shared_ptr<const EffectLayer> {
             return DynamicLayer::make(records.videoDynamics);
         }},
    };
}

EffectRecords previewRecords(const EditorViewModel& model) {
    const EditorComponentRegistry& components = model.componentRegistry();
    // The selection's records are the base, and the features below overwrite their own fields. A
    // field not assigned here keeps the selection's value.
    EffectRecords records = model.selectionRecords.get();
    records.verticalReframe = model.selectionValue(FeatureTable::entry<VerticalReframe>());
    // A region whose track no longer fits is drawn at its base box.
    records.blurRegions = components.get<VideoBlurEditing>().previewBlurRegions();
    records.videoMedia = components.get<VideoMediaEditing>().previewedVideoMedia();
    // A tracked zoom whose path no longer fits is left out.
    records.autoZooms = components.get<VideoAutoZoomEditing>().previewAutoZooms();
    records.videoTexts = components.get<VideoTextEditing>().previewVideoTexts();
    records.videoDynamics = components.get<VideoDynamicEditing>().selectionVideoDynamics();
    return records;
}

void registerStandardPreviewLayers(EffectRendererRegistry& registry) {
    // The temporary vector lives until the loop ends, and the non-const reference lets each
    // provider be moved out of it.
    for (PreviewLayerEntry& layer : standardPreviewLayers())
        registry.add(layer.stage, std::move(layer.provider));
    registry.setPreviewRecords(previewRecords);
}

VideoSpeedExport::Renderers fragmentRenderers(EffectRendererRegistry registry) {
    return [registry = std::move(registry)](
               const ClipSegment& fragment) -> VideoSpeedExport::FrameRenderer {
        // Layers are made once for a fragment and then reused for its frames.
        EffectLayers layers = registry.layers(fragment);
        if (layers.empty())
            return {};
        // The layers move into the returned function, which keeps no reference to the fragment and
        // may outlive it.
        return [layers = std::move(layers)](const QImage& frame, const EffectFrame& context) {
            return VideoBlurPreview::image(frame, layers, context);
        };
    };
}

} // namespace morvane

#pragma once

#include "dynamic/VideoDynamicOverlay.h"
#include "platform/CowVector.h"
#include "render/EffectLayer.h"

#include <memory>

namespace morvane {

// The preview's stage of stopwatches, countdowns and counters: the overlays drawn by
// VideoDynamicRenderer::image on the frame, each at its own time when the frame gives one
// (EffectFrame::timeOf). Made from an overlay list alone, so the live selection and a fragment's
// records make it alike.
class DynamicLayer : public EffectLayer {
public:
    // The layer of the overlays; none for an empty list.
    static std::shared_ptr<const DynamicLayer> make(CowVector<VideoDynamicOverlay> overlays);

    EffectStage stage() const override { return EffectStage::dynamic; }
    bool sameSettings(const EffectLayer& other) const override;
    // An enabled overlay is drawn.
    bool wantsEffects() const override { return drawsAnything; }
    bool needsComposition() const override { return drawsAnything; }
    QImage render(QImage frame, const EffectFrame& context) const override;

private:
    explicit DynamicLayer(CowVector<VideoDynamicOverlay> overlays);

    CowVector<VideoDynamicOverlay> overlays;
    bool drawsAnything = false;
};

} // namespace morvane

#pragma once

#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "render/EffectLayer.h"
#include "tracking/VideoAutoZoom.h"

#include <memory>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The preview's zoom stage: a list of auto zooms drawn by VideoAutoZoomRenderer::image on the
// frame, each at its own time when the frame gives one (EffectFrame::timeOf), panel zooms on
// the panels of the plan. Made from a zoom list and its plan alone, so the live selection and a
// fragment's records make it alike.
class AutoZoomLayer : public EffectLayer {
public:
    // The layer of the zooms; none for an empty list.
    static std::shared_ptr<const AutoZoomLayer> make(CowVector<VideoAutoZoom> zooms,
                                                     const CowOptional<VerticalReframe>& plan);

    EffectStage stage() const override { return EffectStage::zoom; }
    bool sameSettings(const EffectLayer& other) const override;
    // An enabled zoom changes the picture.
    bool wantsEffects() const override { return drawsAnything; }
    bool needsComposition() const override { return drawsAnything; }
    QImage render(QImage frame, const EffectFrame& context) const override;

private:
    AutoZoomLayer(CowVector<VideoAutoZoom> zooms, const CowOptional<VerticalReframe>& plan);

    CowVector<VideoAutoZoom> zooms;
    CowOptional<VerticalReframe> plan;
    bool drawsAnything = false;
};

} // namespace morvane

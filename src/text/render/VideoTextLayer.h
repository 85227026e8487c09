#pragma once

#include "platform/CowVector.h"
#include "render/EffectLayer.h"
#include "text/VideoTextOverlay.h"

#include <memory>

namespace morvane {

// The preview's text stage: a list of texts drawn by VideoTextRenderer::image on the frame, each
// at its own time when the frame gives one (EffectFrame::timeOf). Made from a text list alone,
// so the live selection and a fragment's records make it alike.
class VideoTextLayer : public EffectLayer {
public:
    // The layer of the texts; none for an empty list.
    static std::shared_ptr<const VideoTextLayer> make(CowVector<VideoTextOverlay> texts);

    EffectStage stage() const override { return EffectStage::text; }
    bool sameSettings(const EffectLayer& other) const override;
    // An enabled text is drawn.
    bool wantsEffects() const override { return drawsAnything; }
    bool needsComposition() const override { return drawsAnything; }
    QImage render(QImage frame, const EffectFrame& context) const override;

private:
    explicit VideoTextLayer(CowVector<VideoTextOverlay> texts);

    CowVector<VideoTextOverlay> texts;
    bool drawsAnything = false;
};

} // namespace morvane

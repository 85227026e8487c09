#pragma once

#include "platform/CowVector.h"
#include "render/EffectLayer.h"
#include "tracking/VideoBlurRegion.h"

#include <memory>

namespace morvane {

// The preview's blur stage: a list of blur regions drawn by VideoBlurRenderer on the frame,
// each region at its own time when the frame gives one (EffectFrame::timeOf). Made from a
// region list alone, so the live selection and a fragment's records make it alike.
class BlurLayer : public EffectLayer {
public:
    // The layer of the regions; none for an empty list.
    static std::shared_ptr<const BlurLayer> make(CowVector<VideoBlurRegion> regions);

    // The regions drawn on the video's frame: those tied to an inserted video are drawn on that
    // video's own picture. The list itself (its storage shared) when none is.
    static CowVector<VideoBlurRegion> onFrame(const CowVector<VideoBlurRegion>& regions);

    const CowVector<VideoBlurRegion>& regions() const { return blurRegions; }

    EffectStage stage() const override { return EffectStage::blur; }
    // The same regions (the shared list first, then the values).
    bool sameSettings(const EffectLayer& other) const override;
    // An enabled region has an effect.
    bool wantsEffects() const override { return drawsAnything; }
    bool needsComposition() const override { return drawsAnything; }
    QImage render(QImage frame, const EffectFrame& context) const override;

private:
    explicit BlurLayer(CowVector<VideoBlurRegion> regions);

    CowVector<VideoBlurRegion> blurRegions;
    bool drawsAnything = false;
};

} // namespace morvane

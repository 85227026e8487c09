#pragma once

#include "core/EffectStage.h"
#include "render/EffectFrame.h"

#include <QImage>

#include <memory>
#include <vector>

namespace morvane {

// One feature's part of the preview frames: an immutable snapshot of the feature's settings at
// one moment (its plan, regions, overlays…), and the renderer that draws its stage with them.
// Snapshots are compared to decide whether an installed composition still shows the current
// settings; rendering may run on any thread, for several frames at once.
class EffectLayer {
public:
    virtual ~EffectLayer() = default;

    virtual EffectStage stage() const = 0;
    // The same settings: every frame would be drawn the same.
    virtual bool sameSettings(const EffectLayer& other) const = 0;
    // Something is enabled that asks for exact paused stills (validity not consulted).
    virtual bool wantsEffects() const = 0;
    // Something enabled and valid needs the per-frame composition while playing.
    virtual bool needsComposition() const = 0;
    // The frame with this stage drawn.
    virtual QImage render(QImage frame, const EffectFrame& context) const = 0;
};

using EffectLayers = std::vector<std::shared_ptr<const EffectLayer>>;

// Two layer lists hold the same settings stage by stage.
bool sameSettings(const EffectLayers& a, const EffectLayers& b);

} // namespace morvane

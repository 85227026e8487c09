#pragma once

#include "core/EffectStage.h"
#include "platform/av/VideoComposition.h"
#include "render/EffectFrame.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// A part of the frame that stands for the whole picture of the output: `area` in the frame's
// (source) pixels, which becomes a picture of `output` pixels.
struct EffectWindow {
    QRect area;
    QSize output;
};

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
    // The size of the picture the stage draws in place of the frame (a 9:16 layout), if it
    // replaces it.
    virtual std::optional<QSize> canvasSize() const { return std::nullopt; }
    // The window of the frame drawn by `render` at this time to which the later stages are
    // confined (a 9:16 crop shown inside the whole frame), if the stage keeps the whole frame
    // but its output is only that part.
    virtual std::optional<EffectWindow> window(const EffectFrame& /*context*/) const {
        return std::nullopt;
    }
    // A composition of the stage's own that shows it while playing when no stage needs the
    // general effect composition, drawing its frames at `renderSize` (the preview's canvas).
    virtual std::optional<av::VideoComposition> ownComposition(QSize /*renderSize*/) const {
        return std::nullopt;
    }
};

using EffectLayers = std::vector<std::shared_ptr<const EffectLayer>>;

// Posted to the NotificationCenter when something a layer is made from changed outside the
// editor's state (a picture decoded in the background): the preview makes its layers again.
inline const QString effectLayerInputsChanged = QStringLiteral("effectLayerInputsChanged");

// Two layer lists hold the same settings stage by stage.
bool sameSettings(const EffectLayers& a, const EffectLayers& b);

} // namespace morvane

#pragma once

#include "platform/CowOptional.h"
#include "render/EffectLayer.h"

#include <memory>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The preview's layout stage: a plan with a two-halves or smart layout, or a montage of
// per-time plans, replaces the source frame by its 9:16 canvas. A plain crop plan keeps the
// whole frame, over which the preview shows the crop window, and confines the later stages to
// that window; a caller that asks for the final canvas gets the window itself at the plan's
// output size.
class ReframeLayoutLayer : public EffectLayer {
public:
    // The layer of the selection's plan; none without a valid plan.
    static std::shared_ptr<const ReframeLayoutLayer> make(const CowOptional<VerticalReframe>& plan);

    // The canvas of `plan` (a montage, two-halves or smart plan) for one source frame of any
    // pixel size, at `time` on the plan's axis, drawn at `size` (empty: the plan's output size).
    static QImage canvas(const QImage& frame, const VerticalReframe& plan, double time,
                         QSize size = QSize());

    const VerticalReframe& plan() const;

    EffectStage stage() const override { return EffectStage::layout; }
    bool sameSettings(const EffectLayer& other) const override;
    bool wantsEffects() const override { return laysOut(); }
    // Montages, two halves and smart layouts play through a composition of their own, drawn at
    // the preview's canvas size.
    bool needsComposition() const override { return false; }
    QImage render(QImage frame, const EffectFrame& context) const override;
    std::optional<QSize> canvasSize() const override;
    std::optional<EffectWindow> window(const EffectFrame& context) const override;
    std::optional<av::VideoComposition> ownComposition(QSize renderSize) const override;

private:
    explicit ReframeLayoutLayer(CowOptional<VerticalReframe> plan);
    // A two-halves, smart or montage plan, which replaces the frame by its canvas.
    bool laysOut() const;

    // Always holds a plan.
    CowOptional<VerticalReframe> layoutPlan;
};

} // namespace morvane

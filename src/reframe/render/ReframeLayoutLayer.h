#pragma once

#include "platform/CowOptional.h"
#include "render/EffectLayer.h"

#include <memory>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The preview's layout stage: a plan with a two-halves or smart layout, or a montage of
// per-time plans, replaces the source frame by its 9:16 canvas. A plain crop plan lays nothing
// out here: the preview keeps the whole frame and shows the crop window over it.
class ReframeLayoutLayer : public EffectLayer {
public:
    // The layer of the selection's plan; none when the plan lays nothing out or is not valid.
    static std::shared_ptr<const ReframeLayoutLayer> make(const CowOptional<VerticalReframe>& plan);

    // The canvas of `plan` (a montage, two-halves or smart plan) for one source frame of any
    // pixel size, at `time` on the plan's axis, drawn at `size` (empty: the plan's output size).
    static QImage canvas(const QImage& frame, const VerticalReframe& plan, double time,
                         QSize size = QSize());

    const VerticalReframe& plan() const;

    EffectStage stage() const override { return EffectStage::layout; }
    bool sameSettings(const EffectLayer& other) const override;
    bool wantsEffects() const override { return true; }
    // Montages, two halves and smart layouts play through a composition of their own, drawn at
    // the preview's canvas size.
    bool needsComposition() const override { return false; }
    QImage render(QImage frame, const EffectFrame& context) const override;
    std::optional<QSize> canvasSize() const override;
    std::optional<av::VideoComposition> ownComposition(QSize renderSize) const override;

private:
    explicit ReframeLayoutLayer(CowOptional<VerticalReframe> plan);

    // Always holds a plan.
    CowOptional<VerticalReframe> layoutPlan;
};

} // namespace morvane

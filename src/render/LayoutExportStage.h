#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The first stage of every picture: the source stream padded to even size, cropped to 9:16
// along the plan's path (filter "crop@vertical" moved by a sendcmd script), or laid out as two
// halves or smart panels; fitted into the effect canvas when one is given. Its label is
// "base", "stacked" or "effectbase".
class LayoutExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::layout; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    // Throws MorvaneError invalidRange for a plan that is not valid or does not cover the
    // fragment, and the crop script's write error.
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;

    // "scale=W:H:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=W:H:(ow-iw)/2:
    // (oh-ih)/2,setsar=1": a picture fitted into a W×H canvas.
    static QString canvasFit(std::int64_t width, std::int64_t height);
    // The layout filter of a picture kept as it is: padded to even sides, which the encoder
    // needs (and which copies every frame, even when it adds nothing).
    static QString evenSides();
};

} // namespace morvane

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
};

} // namespace morvane

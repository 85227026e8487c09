#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The auto zooms of the picture, after the media overlays and before the texts: the zoom
// camera of every zoom that meets the fragment, whole-canvas zooms on the whole picture and
// panel zooms inside their 9:16 panel (VideoAutoZoomRenderer::filterGraph). Its label is
// "zoomed".
class AutoZoomExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::zoom; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    // A zoom of the fragment with a rotating tilt or a tracked path.
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    void prepare(const FragmentExportRequest&, FragmentExportPlan&,
                 ExportWorkFiles&) const override {}
    // Throws MorvaneError invalidRange when the zooms cannot be drawn on this fragment (an
    // invalid list, a path that does not fit the plan, a panel that moves under its zoom).
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;
};

} // namespace morvane

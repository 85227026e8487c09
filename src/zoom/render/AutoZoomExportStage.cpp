/*
 * Adds the zoom step to a fragment's export graph: the renderer writes filters from the plan's
 * current label to this stage's own, and the plan then carries the new label to whatever is
 * appended next.
 */
#include "zoom/render/AutoZoomExportStage.h"

#include "core/MorvaneError.h"
#include "reframe/VerticalReframe.h"
#include "render/FragmentEffectQueries.h"
#include "render/FragmentPicture.h"
#include "tracking/VideoAutoZoomRenderer.h"

namespace morvane {

bool AutoZoomExportStage::applies(const FragmentExportRequest&,
                                  const FragmentExportPlan& plan) const {
    return FeatureTable::carries(plan.drawn, EffectStage::zoom);
}

bool AutoZoomExportStage::needsFrameTimes(const FragmentExportRequest&,
                                          const FragmentExportPlan& plan) const {
    return FragmentEffectQueries::anyZoomNeedsFrames(plan.drawn.autoZooms.vector());
}

void AutoZoomExportStage::appendChain(const FragmentExportRequest& request,
                                      FragmentExportPlan& plan) const {
    const QSize size = FragmentPicture::size(request);
    // The request's separate zoom plan wins; its 9:16 reframe serves only when there is none.
    const auto& zoomPlan = request.autoZoomPlan ? request.autoZoomPlan : request.verticalReframe;
    const QString output = outputLabel(EffectStage::zoom);
    const std::optional<QString> text = VideoAutoZoomRenderer::filterGraph(
        plan.label, output, request.autoZooms.vector(), size.width(), size.height(),
        request.startTime, plan.fragmentEnd, zoomPlan, plan.frameStamps);
    // Thrown before the plan is touched, so a failure leaves its graph and label as they were.
    if (!text)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // The leading separator relies on the graph already holding an earlier chain.
    plan.graph += u';' + *text;
    plan.label = output;
}

} // namespace morvane

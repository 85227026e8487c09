/*
 * Draws a list of zooms on a preview frame by handing it to the shared renderer with the frame's
 * time and object times. The list and plan are set once, in the constructor, so two layers can be
 * compared by these alone.
 */
#include "zoom/render/AutoZoomLayer.h"

#include "reframe/VerticalReframe.h"
#include "tracking/VideoAutoZoomRenderer.h"

#include <algorithm>

namespace morvane {

AutoZoomLayer::AutoZoomLayer(CowVector<VideoAutoZoom> zooms,
                             const CowOptional<VerticalReframe>& plan)
    : zooms(std::move(zooms)), plan(plan) {
    // Reads the member through this->, because the parameter of the same name has already been
    // moved from.
    drawsAnything = std::any_of(this->zooms.begin(), this->zooms.end(),
                                [](const VideoAutoZoom& zoom) { return zoom.enabled; });
}

std::shared_ptr<const AutoZoomLayer> AutoZoomLayer::make(CowVector<VideoAutoZoom> zooms,
                                                         const CowOptional<VerticalReframe>& plan) {
    if (zooms.empty())
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const AutoZoomLayer>(new AutoZoomLayer(std::move(zooms), plan));
}

bool AutoZoomLayer::sameSettings(const EffectLayer& other) const {
    const auto* zoom = dynamic_cast<const AutoZoomLayer*>(&other);
    return zoom && zoom->zooms == zooms && zoom->plan == plan;
}

QImage AutoZoomLayer::render(QImage frame, const EffectFrame& context) const {
    return VideoAutoZoomRenderer::image(frame, zooms.vector(), context.time, plan,
                                        context.objectTimes);
}

} // namespace morvane

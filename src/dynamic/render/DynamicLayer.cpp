/*
 * Wraps an overlay list as an immutable preview stage: make() returns null for an empty list, the
 * constructor notes once whether an overlay is enabled, and render() passes the list and the
 * frame's times to VideoDynamicRenderer::image.
 */
#include "dynamic/render/DynamicLayer.h"

#include "dynamic/render/VideoDynamicRenderer.h"

#include <algorithm>

namespace morvane {

DynamicLayer::DynamicLayer(CowVector<VideoDynamicOverlay> overlays)
    : overlays(std::move(overlays)) {
    drawsAnything = std::any_of(this->overlays.begin(), this->overlays.end(),
                                [](const VideoDynamicOverlay& overlay) { return overlay.enabled; });
}

std::shared_ptr<const DynamicLayer> DynamicLayer::make(CowVector<VideoDynamicOverlay> overlays) {
    if (overlays.empty())
        return nullptr;
    return std::shared_ptr<const DynamicLayer>(new DynamicLayer(std::move(overlays)));
}

// A layer of another class gives a null cast and so counts as different.
bool DynamicLayer::sameSettings(const EffectLayer& other) const {
    const auto* dynamic = dynamic_cast<const DynamicLayer*>(&other);
    return dynamic && dynamic->overlays == overlays;
}

QImage DynamicLayer::render(QImage frame, const EffectFrame& context) const {
    return VideoDynamicRenderer::image(std::move(frame), overlays.vector(), context.time,
                                       context.objectTimes);
}

} // namespace morvane

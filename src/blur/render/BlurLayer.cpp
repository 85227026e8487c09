/*
 * Wraps a list of blur regions as an effect layer, which compares that list to match another layer
 * and hands it to VideoBlurRenderer to draw a frame.
 */
#include "blur/render/BlurLayer.h"

#include "blur/render/VideoBlurRenderer.h"

#include <algorithm>

namespace morvane {

BlurLayer::BlurLayer(CowVector<VideoBlurRegion> regions) : blurRegions(std::move(regions)) {
    // Reads the member because the parameter has already been moved from.
    drawsAnything = std::any_of(blurRegions.begin(), blurRegions.end(), [](const auto& region) {
        return region.enabled && region.hasEffect();
    });
}

std::shared_ptr<const BlurLayer> BlurLayer::make(CowVector<VideoBlurRegion> regions) {
    if (regions.empty())
        return nullptr;
    // A list holding just one disabled region still gets a layer, with drawsAnything false, rather
    // than null.
    return std::shared_ptr<const BlurLayer>(new BlurLayer(std::move(regions)));
}

CowVector<VideoBlurRegion> BlurLayer::onFrame(const CowVector<VideoBlurRegion>& regions) {
    const auto targeted = [](const VideoBlurRegion& region) {
        return region.targetMediaID.has_value();
    };
    if (std::none_of(regions.begin(), regions.end(), targeted))
        return regions;
    // Keeps the order: three regions with the second targeted leave the first and third.
    std::vector<VideoBlurRegion> kept;
    for (const VideoBlurRegion& region : regions)
        if (!targeted(region))
            kept.push_back(region);
    return CowVector<VideoBlurRegion>(std::move(kept));
}

bool BlurLayer::sameSettings(const EffectLayer& other) const {
    const auto* blur = dynamic_cast<const BlurLayer*>(&other);
    // A layer of another type makes the cast null, so it compares as different.
    return blur && blur->blurRegions == blurRegions;
}

QImage BlurLayer::render(QImage frame, const EffectFrame& context) const {
    return VideoBlurRenderer::image(std::move(frame), blurRegions.vector(), context.time, 1,
                                    context.objectTimes);
}

} // namespace morvane

/*
 * Holds a fixed list of texts for the preview and passes it to VideoTextRenderer for each frame,
 * with the frame's time and object times.
 */
#include "text/render/VideoTextLayer.h"

#include "text/render/VideoTextRenderer.h"

#include <algorithm>

namespace morvane {

VideoTextLayer::VideoTextLayer(CowVector<VideoTextOverlay> texts) : texts(std::move(texts)) {
    // Worked out once, as the list does not change after construction. `this->` matters: the
    // parameter of the same name has been moved from.
    drawsAnything =
        std::any_of(this->texts.begin(), this->texts.end(), [](const VideoTextOverlay& text) {
            return text.enabled && !text.text.isEmpty();
        });
}

std::shared_ptr<const VideoTextLayer> VideoTextLayer::make(CowVector<VideoTextOverlay> texts) {
    if (texts.empty())
        return nullptr;
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const VideoTextLayer>(new VideoTextLayer(std::move(texts)));
}

bool VideoTextLayer::sameSettings(const EffectLayer& other) const {
    // A layer of another type gives null here and so counts as different.
    const auto* text = dynamic_cast<const VideoTextLayer*>(&other);
    return text && text->texts == texts;
}

QImage VideoTextLayer::render(QImage frame, const EffectFrame& context) const {
    return VideoTextRenderer::image(std::move(frame), texts.vector(), context.time,
                                    context.objectTimes);
}

} // namespace morvane

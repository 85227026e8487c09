/*
 * Answers where a text is drawn by calling its drawnCenter with the stretches that the constructor
 * prepared from its samples.
 */
#include "text/VideoTextDrawnPath.h"

#include <utility>

namespace morvane {

namespace {

TextTrackingStretches stretchesOf(const VideoTextOverlay& text) {
    if (!text.trackingSamples)
        return TextTrackingStretches({});
    return TextTrackingStretches(text.trackingSamples->vector());
}

} // namespace

// The parameter has been moved from by the time the stretches are built, so they read the member,
// which must stay declared before them.
VideoTextDrawnPath::VideoTextDrawnPath(VideoTextOverlay text)
    : text(std::move(text)), stretches(stretchesOf(this->text)) {}

std::optional<QPointF> VideoTextDrawnPath::projectedCenter(double at,
                                                           bool approachingFromLeft) const {
    return text.drawnCenter(at, approachingFromLeft, &stretches);
}

} // namespace morvane

/*
 * Decides whether stored tracks fit a given canvas and time range, without changing them.
 * tracksReady combines the other two checks for each tracked text that acts in the range:
 * trackValid compares identity and projection, samplesCover compares times.
 */
#include "text/VideoTextTrackingStatus.h"

#include "text/TextProjectionCheck.h"

#include <algorithm>

namespace morvane::VideoTextTrackingStatus {

namespace {

// How far the samples may fall short of the range they cover.
constexpr double coverageSlack = 1e-6;

} // namespace

bool trackValid(const VideoTextOverlay& text, const std::optional<TrackingCanvasState>& canvas,
                const QString& signature, double playhead) {
    if (!text.trackingBox)
        return true;
    // A text that stores no signature compares unequal here and is refused. The empty check keeps
    // two missing identities from counting as a match.
    if (!canvas || signature.isEmpty() || text.trackingContextSignature != signature)
        return false;
    if (!text.trackingProjection)
        return true;
    const TrackingProjection& projection = *text.trackingProjection;
    return projection.target == *canvas && textProjectionHolds(text, projection, playhead);
}

bool samplesCover(const VideoTextOverlay& text, double start, double end) {
    if (!text.trackingSamples || text.trackingSamples->empty())
        return text.trackingProjection.has_value();
    const CowVector<ReframeSample>& samples = *text.trackingSamples;
    // For a text over 2…8 and a range 0…5, the samples must start by 2 and last until 5, give or
    // take the slack. Gaps between the first and last sample are not looked at.
    return samples.front().time <= std::max(text.start, start) + coverageSlack &&
           samples.back().time >= std::min(text.end, end) - coverageSlack;
}

bool tracksReady(std::span<const VideoTextOverlay> texts, double start, double end,
                 const std::optional<TrackingCanvasState>& canvas, const QString& signature,
                 double playhead) {
    return std::all_of(texts.begin(), texts.end(), [&](const VideoTextOverlay& text) {
        // Texts that do not count pass, so an empty list is ready too.
        if (!text.trackingBox || !text.intersects(start, end))
            return true;
        return trackValid(text, canvas, signature, playhead) && samplesCover(text, start, end);
    });
}

} // namespace morvane::VideoTextTrackingStatus

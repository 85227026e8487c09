/*
 * Gives stored tracks that lack a projection the identity projection of the given canvas, provided
 * the projection check accepts it. texts and blurRegions work alike: they copy the list, skip
 * entries that do not qualify and change the rest in the copy. The copy is returned only if
 * something changed, so on none the caller's own list still stands.
 */
#include "text/LegacyTrackingMigration.h"

#include "text/TextProjectionCheck.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingProjectionCheck.h"

namespace morvane::LegacyTrackingMigration {

std::optional<std::vector<VideoTextOverlay>> texts(std::span<const VideoTextOverlay> texts,
                                                   const TrackingCanvasState& canvas,
                                                   const QString& legacyDigest, double playhead) {
    // Without a digest there is nothing to recognise an old signature by, so no text is touched.
    if (legacyDigest.isEmpty())
        return std::nullopt;
    const TrackingProjection identity = TrackingProjection::make(canvas, canvas);
    std::optional<QString> signature;
    std::vector<VideoTextOverlay> upgraded(texts.begin(), texts.end());
    bool changed = false;
    for (VideoTextOverlay& text : upgraded) {
        if (!text.trackingBox || text.trackingProjection ||
            text.trackingContextSignature != legacyDigest ||
            !textProjectionHolds(text, identity, playhead))
            continue;
        // Worked out at the first text that qualifies and shared by the later ones. If it comes
        // out empty, no text has been changed yet.
        if (!signature)
            signature = trackingContext(canvas);
        if (signature->isEmpty())
            return std::nullopt;
        text.trackingProjection = identity;
        text.trackingContextSignature = *signature;
        changed = true;
    }
    return changed ? std::optional(std::move(upgraded)) : std::nullopt;
}

std::optional<std::vector<VideoBlurRegion>> blurRegions(std::span<const VideoBlurRegion> regions,
                                                        const TrackingCanvasState& canvas,
                                                        double playhead) {
    const TrackingProjection identity = TrackingProjection::make(canvas, canvas);
    std::vector<VideoBlurRegion> upgraded(regions.begin(), regions.end());
    bool changed = false;
    for (VideoBlurRegion& region : upgraded) {
        // A plain box has no track to tie to a canvas: it stays drawn wherever it is.
        const bool tracked = (region.samples && !region.samples->empty()) || region.maskSamples;
        if (!tracked || region.targetMediaID || region.trackingProjection ||
            !regionProjectionHolds(region, identity, playhead))
            continue;
        region.trackingProjection = identity;
        changed = true;
    }
    return changed ? std::optional(std::move(upgraded)) : std::nullopt;
}

} // namespace morvane::LegacyTrackingMigration

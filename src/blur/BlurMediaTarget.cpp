/*
 * Finds the inserted video a region is tied to and intersects time ranges. activeRange narrows
 * what analysisRange returns, and both look the target up through targetVideo, so a missing target
 * gives no range. No state is kept; the pointer from targetVideo points into the caller's `media`
 * and is valid only as long as that element.
 */
#include "blur/BlurMediaTarget.h"

#include "tools/SourceIdentity.h"

#include <algorithm>

namespace morvane::BlurMediaTarget {

std::optional<BaseTimelineRange> activeRange(const VideoBlurRegion& region, double rangeStart,
                                             double rangeEnd,
                                             std::span<const VideoMediaOverlay> media) {
    if (!region.enabled || !region.hasEffect())
        return std::nullopt;
    if (region.targetMediaID) {
        const VideoMediaOverlay* target = targetVideo(region, media);
        if (!target || !target->enabled || target->webcamImageHidden.value_or(false))
            return std::nullopt;
    }
    const std::optional<BaseTimelineRange> own = analysisRange(region, media);
    if (!own)
        return std::nullopt;
    // A region at 2–10 on a video at 4–8, asked about 0–6, has the own range 4–8 and acts in 4–6.
    const double lo = std::max(rangeStart, own->start);
    const double hi = std::min(own->end, rangeEnd);
    if (!(lo < hi))
        return std::nullopt;
    return BaseTimelineRange{lo, hi};
}

const VideoMediaOverlay* targetVideo(const VideoBlurRegion& region,
                                     std::span<const VideoMediaOverlay> media) {
    if (!region.targetMediaID)
        return nullptr;
    const auto found = std::find_if(media.begin(), media.end(), [&](const auto& overlay) {
        return overlay.id == *region.targetMediaID && overlay.kind == VideoMediaKind::video;
    });
    return found == media.end() ? nullptr : &*found;
}

std::optional<BaseTimelineRange> analysisRange(const VideoBlurRegion& region,
                                               std::span<const VideoMediaOverlay> media) {
    double lo = region.start;
    double hi = region.end;
    if (region.targetMediaID) {
        const VideoMediaOverlay* target = targetVideo(region, media);
        if (!target)
            return std::nullopt;
        lo = std::max(lo, target->start);
        hi = std::min(hi, target->end);
    }
    // The negated test also rejects a region whose start or end is NaN, not just an empty or
    // reversed range.
    if (!(lo < hi))
        return std::nullopt;
    return BaseTimelineRange{lo, hi};
}

VideoBlurMediaAnchor fromMedia(const VideoMediaOverlay& media) {
    // Start 4 with source offset 10 gives 6; cutting one second off the head (5 and 11) gives 6
    // again, while moving the start alone changes it.
    return {TrackingReprojection::sourceIdentity(media.sourcePath),
            media.sourceOffset - media.start};
}

} // namespace morvane::BlurMediaTarget

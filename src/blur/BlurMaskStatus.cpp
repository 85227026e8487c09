#include "blur/BlurMaskStatus.h"

#include "blur/BlurMediaTarget.h"
#include "tracking/TrackingProjectionCheck.h"

#include <algorithm>
#include <functional>
#include <map>

namespace morvane {

namespace {

bool untracked(const VideoBlurRegion& region) {
    return (!region.samples || region.samples->empty()) && !region.maskSamples;
}

// validTracking with the main video's canvas checked by the caller: `validCanvas` is the canvas
// when it is valid, null otherwise. A projection onto an equal canvas is then valid on its target
// side without walking the plan again.
bool tracksOnto(const VideoBlurRegion& region, const TrackingCanvasState* validCanvas,
                std::span<const VideoMediaOverlay> media,
                const BlurMaskStatus::AnchorOf& anchorOf) {
    if (!region.targetMediaID) {
        if (!region.trackingProjection)
            return untracked(region);
        // The region's start is one of the check times already, so the answer does not
        // depend on where the playhead is.
        return validCanvas && *validCanvas == region.trackingProjection->target &&
               regionProjectionHoldsOntoValidTarget(region, *region.trackingProjection,
                                                    region.start);
    }
    const VideoMediaOverlay* target = BlurMediaTarget::targetVideo(region, media);
    if (!target)
        return false;
    if (!region.mediaAnchor)
        return untracked(region);
    const std::optional<VideoBlurMediaAnchor> anchor = anchorOf(*target);
    return anchor && anchor->matches(*region.mediaAnchor);
}

} // namespace

std::optional<VideoBlurMediaAnchor> BlurMaskStatus::currentAnchor(const VideoMediaOverlay& media) {
    try {
        return BlurMediaTarget::fromMedia(media);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool BlurMaskStatus::validTracking(const VideoBlurRegion& region,
                                   const std::optional<TrackingCanvasState>& canvas,
                                   std::span<const VideoMediaOverlay> media,
                                   const AnchorOf& anchorOf) {
    const TrackingCanvasState* valid = canvas && canvas->isValid() ? &*canvas : nullptr;
    return tracksOnto(region, valid, media, anchorOf);
}

namespace {

// `status` with the regions for which `measuresAgain(i)` holds measured again.
BlurMaskStatus measuredAgain(BlurMaskStatus status, std::span<const VideoBlurRegion> regions,
                             const std::function<bool(std::size_t)>& measuresAgain,
                             const std::optional<TrackingCanvasState>& canvas,
                             std::span<const VideoMediaOverlay> media,
                             const BlurMaskStatus::AnchorOf& anchorOf) {
    // Identifying a file reads the disk: once per inserted video, whatever its regions.
    std::map<const VideoMediaOverlay*, std::optional<VideoBlurMediaAnchor>> anchors;
    const BlurMaskStatus::AnchorOf once = [&](const VideoMediaOverlay& overlay) {
        const auto [found, added] = anchors.try_emplace(&overlay);
        if (added)
            found->second = anchorOf(overlay);
        return found->second;
    };
    // The canvas is checked once for all the regions measured on it.
    std::optional<const TrackingCanvasState*> validCanvas;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!measuresAgain(i))
            continue;
        const VideoBlurRegion& region = regions[i];
        if (!validCanvas)
            validCanvas = canvas && canvas->isValid() ? &*canvas : nullptr;
        const bool valid = tracksOnto(region, *validCanvas, media, once);
        bool ready = !region.hasEffect();
        if (!ready && valid) {
            if (region.mode == VideoBlurMode::rectangle) {
                ready = true;
            } else if (const auto range = BlurMediaTarget::analysisRange(region, media)) {
                ready = region.hasMaskCoverage(range->start, range->end);
            }
        }
        const auto mark = [&](std::set<QUuid>& ids, bool holds) {
            if (holds)
                ids.insert(region.id);
            else
                ids.erase(region.id);
        };
        mark(status.validProjectionIDs, valid);
        mark(status.maskReadyIDs, ready);
        mark(status.maskReviewIDs, region.maskNeedsReview());
    }
    return status;
}

} // namespace

BlurMaskStatus BlurMaskStatus::measure(std::span<const VideoBlurRegion> regions,
                                       const std::optional<TrackingCanvasState>& canvas,
                                       std::span<const VideoMediaOverlay> media,
                                       const AnchorOf& anchorOf) {
    return measuredAgain(
        {}, regions, [](std::size_t) { return true; }, canvas, media, anchorOf);
}

BlurMaskStatus BlurMaskStatus::remeasure(BlurMaskStatus status,
                                         std::span<const VideoBlurRegion> measured,
                                         std::span<const VideoBlurRegion> regions,
                                         const std::optional<TrackingCanvasState>& canvas,
                                         std::span<const VideoMediaOverlay> media,
                                         const AnchorOf& anchorOf) {
    const bool sameIDs =
        measured.size() == regions.size() &&
        std::equal(measured.begin(), measured.end(), regions.begin(),
                   [](const VideoBlurRegion& a, const VideoBlurRegion& b) { return a.id == b.id; });
    if (!sameIDs)
        return measure(regions, canvas, media, anchorOf);
    // A region on the main video, as it was, keeps its answers (the same list holds the same
    // regions); one on an inserted video is asked again, as that video's file can have changed.
    return measuredAgain(
        std::move(status), regions,
        [&](std::size_t i) {
            return regions[i].targetMediaID ||
                   (&regions[i] != &measured[i] && regions[i] != measured[i]);
        },
        canvas, media, anchorOf);
}

BlurMaskStatus
BlurMaskStatus::remeasureAt(BlurMaskStatus status, std::span<const VideoBlurRegion> regions,
                            std::size_t changed, const std::optional<TrackingCanvasState>& canvas,
                            std::span<const VideoMediaOverlay> media, const AnchorOf& anchorOf) {
    // A region on an inserted video is left to the store's refresh, which asks every such
    // region again: its file is identified once per change.
    return measuredAgain(
        std::move(status), regions,
        [&](std::size_t i) { return i == changed && !regions[i].targetMediaID; }, canvas, media,
        anchorOf);
}

VideoBlurRegion BlurMaskStatus::staticBox(VideoBlurRegion region) {
    region.samples.reset();
    region.manualKeys = {};
    region.trackingProjection.reset();
    region.clearMaskAnalysis();
    return region;
}

} // namespace morvane

#pragma once

#include "media/VideoMediaOverlay.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurMediaAnchor.h"
#include "tracking/VideoBlurRegion.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <span>

namespace morvane {

// Which blur regions of a list still fit the canvas and media they are drawn on, have a mask
// ready for rendering and have a mask frame to review. A function of the regions, the canvas of
// the main video and the inserted media; measured again after every change of one of them.
struct BlurMaskStatus {
    // The anchor of an inserted video as it is now; none when its file cannot be identified.
    using AnchorOf = std::function<std::optional<VideoBlurMediaAnchor>(const VideoMediaOverlay&)>;

    // Regions whose stored track, projection and mask belong to the current canvas and media.
    std::set<QUuid> validProjectionIDs;
    // Regions that render as they should: no effect, a rectangle with a valid track, or a valid
    // track whose masks cover the analysis range.
    std::set<QUuid> maskReadyIDs;
    std::set<QUuid> maskReviewIDs;

    bool operator==(const BlurMaskStatus&) const = default;

    // `canvas` is the main video's canvas (none without media facts or a source identity).
    // Each inserted video's anchor is asked for once.
    static BlurMaskStatus measure(std::span<const VideoBlurRegion> regions,
                                  const std::optional<TrackingCanvasState>& canvas,
                                  std::span<const VideoMediaOverlay> media,
                                  const AnchorOf& anchorOf);

    // The status of `regions` from `status`, which was measured on `measured` with the same
    // canvas and media: only the regions that differ from the one at their place in `measured`
    // are measured again, and those on an inserted video, whose file can have changed. Another
    // list of ids, or another order, is measured whole.
    static BlurMaskStatus remeasure(BlurMaskStatus status,
                                    std::span<const VideoBlurRegion> measured,
                                    std::span<const VideoBlurRegion> regions,
                                    const std::optional<TrackingCanvasState>& canvas,
                                    std::span<const VideoMediaOverlay> media,
                                    const AnchorOf& anchorOf);

    // The status of `regions` from `status`, which was measured on the same list but for the
    // region at `changed`, with the same canvas and media: only that region is measured again,
    // unless it lies on an inserted video (remeasure asks those again whatever changed).
    static BlurMaskStatus remeasureAt(BlurMaskStatus status,
                                      std::span<const VideoBlurRegion> regions, std::size_t changed,
                                      const std::optional<TrackingCanvasState>& canvas,
                                      std::span<const VideoMediaOverlay> media,
                                      const AnchorOf& anchorOf);

    // The anchor of the inserted video's file now: BlurMediaTarget::fromMedia, none when it fails.
    static std::optional<VideoBlurMediaAnchor> currentAnchor(const VideoMediaOverlay& media);

    // Whether the region's track still fits: on the main video its projection targets `canvas`
    // and carries the region over its range, or it has neither samples nor masks; on an inserted
    // video that video exists and its anchor matches the stored one, or the region has neither
    // samples nor masks.
    static bool validTracking(const VideoBlurRegion& region,
                              const std::optional<TrackingCanvasState>& canvas,
                              std::span<const VideoMediaOverlay> media, const AnchorOf& anchorOf);

    // The region as the preview shows it while its track does not fit: its base box over its
    // range, without samples, keys, projection or masks.
    static VideoBlurRegion staticBox(VideoBlurRegion region);
};

} // namespace morvane

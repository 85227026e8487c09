#pragma once

#include "media/VideoMediaOverlay.h"
#include "timeline/BaseTimelineRange.h"
#include "tracking/VideoBlurMediaAnchor.h"
#include "tracking/VideoBlurRegion.h"

#include <optional>
#include <span>

// What a blur region tied to an inserted video needs from that video's overlay.
namespace morvane::BlurMediaTarget {

// The part of [start, end) in which the region acts, also limited to its target video's range;
// none when it does not act there.
std::optional<BaseTimelineRange> activeRange(const VideoBlurRegion& region, double start,
                                             double end, std::span<const VideoMediaOverlay> media);

// The first overlay of `media` with the region's target id that is a video; none for a region
// on the main video, a missing target or a picture.
const VideoMediaOverlay* targetVideo(const VideoBlurRegion& region,
                                     std::span<const VideoMediaOverlay> media);

// The range a region is analysed over, on its own clock: [start, end), for a region on an
// inserted video limited to that video's time. None when empty or when the target is no video.
std::optional<BaseTimelineRange> analysisRange(const VideoBlurRegion& region,
                                               std::span<const VideoMediaOverlay> media);

// The anchor of an inserted video as it is now. Throws the identity's error when its file cannot
// be examined.
VideoBlurMediaAnchor fromMedia(const VideoMediaOverlay& media);

} // namespace morvane::BlurMediaTarget

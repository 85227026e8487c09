#pragma once

#include "core/ReframeSample.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurRegion.h"

#include <optional>
#include <vector>

// How a track followed from the playhead joins the path a blur region already has.
namespace morvane::BlurTrackJoin {

// The tracker's samples in the canvas the region's track is stored in: with a projection each
// centre (and incoming centre) is taken back into its anchor canvas at the sample's time; times
// and confidence stay. Throws TrackingReprojection::ProjectionError(ambiguous) when a point has no
// place there (the object is shown in several panels or in none).
std::vector<ReframeSample> inAnchorCanvas(std::vector<ReframeSample> tracked,
                                          const std::optional<TrackingProjection>& projection);

// The region with its path up to `from` kept and `tracked` after it, its masks cleared: when it
// had a path, the first new sample arrives from where the old one was just before `from`. Keys,
// frame times and projection stay. Throws MorvaneError(invalidRange) when the result is invalid.
VideoBlurRegion joined(const VideoBlurRegion& region, std::vector<ReframeSample> tracked,
                       double from);

} // namespace morvane::BlurTrackJoin

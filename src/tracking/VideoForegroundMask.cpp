/*
 * Answers whether a subject mask is well formed, needs another look and can be drawn over a range.
 * Questions about tracking and mask samples go to the region; covers is the strictest test and
 * combines the region's range, its projection and its masks. Decoding fills the four fields
 * without calling isValid.
 */
#include "tracking/VideoForegroundMask.h"

#include "platform/JsonReader.h"
#include "reframe/VerticalReframe.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Absorbs rounding at the range ends: a region starting at 2.0000005 still counts as reaching a
// request from 2.
constexpr double coverageTolerance = 0.000001;

} // namespace

bool VideoForegroundMask::isValid() const {
    return region.isValid() && region.mode == VideoBlurMode::object && !region.inverted &&
           !region.fadesIn && outlineColor.isValid() && outlineWidth >= 0 &&
           outlineWidth <= maximumOutlineWidth;
}

bool VideoForegroundMask::isActive(double at) const {
    return region.isActive(at);
}

bool VideoForegroundMask::needsAnalysis() const {
    return !region.hasMaskCoverage(region.start, region.end);
}

std::optional<double> VideoForegroundMask::firstReviewTime() const {
    std::optional<double> earliest = region.firstUncertainTime();
    const auto consider = [&earliest](double candidate) {
        if (!earliest || candidate < *earliest)
            earliest = candidate;
    };
    if (region.maskSamples) {
        const auto& masks = *region.maskSamples;
        // A sample stands until the next one's time, the last until the region's end, so the
        // samples must be in time order. With a region over 2…5, a flagged sample at 1 and a clean
        // one at 3, the flagged span overlaps the region and is reported at 2, not at 1.
        for (std::size_t i = 0; i < masks.size(); ++i) {
            if (!masks[i].needsReview && masks[i].png)
                continue;
            const double next = i + 1 < masks.size() ? masks[i + 1].time : region.end;
            if (masks[i].time < region.end && region.start < next)
                consider(std::max(region.start, masks[i].time));
        }
    }
    return earliest;
}

bool VideoForegroundMask::needsReview() const {
    return firstReviewTime().has_value();
}

bool VideoForegroundMask::supportsProjection() const {
    if (!region.trackingProjection)
        return false;
    const TrackingProjection& projection = *region.trackingProjection;
    // A geometry identity settles the question without comparing layouts or plans.
    if (projection.geometryIdentity)
        return true;
    // A canvas without a layout list compares equal to one with an empty list.
    const CowVector<VideoForegroundBaseLayout> none;
    return projection.anchor.foregroundBaseLayouts.value_or(none) ==
               projection.target.foregroundBaseLayouts.value_or(none) &&
           projection.anchor.plan == projection.target.plan;
}

bool VideoForegroundMask::covers(double start, double end,
                                 const std::optional<TrackingCanvasState>& canvas) const {
    if (!region.enabled)
        return true;
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return false;
    if (!(region.start <= start + coverageTolerance && region.end >= end - coverageTolerance))
        return false;
    // Must come before the dereference below: a true result also means that the projection exists.
    if (!supportsProjection())
        return false;
    const TrackingProjection& projection = *region.trackingProjection;
    // Comparing a canvas with the stored one costs next to nothing while both share the plan's
    // paths; checking the stored one again would walk every sample of them.
    if (canvas ? !(*canvas == projection.target) || !projection.isValidOntoValidTarget()
               : !projection.isValid())
        return false;
    // Both get the requested range itself, without the tolerance used above.
    return projection.covers(start, end) && region.hasMaskCoverage(start, end);
}

std::optional<VideoForegroundMask> VideoForegroundMask::clipped(double start, double end) const {
    auto clippedRegion = region.clipped(start, end);
    if (!clippedRegion)
        return std::nullopt;
    // Copying the whole mask first keeps the outline settings; the region alone is replaced.
    VideoForegroundMask result = *this;
    result.region = std::move(*clippedRegion);
    return result;
}

void to_json(Json& j, const VideoForegroundMask& mask) {
    j = Json{{"region", mask.region},
             {"outlineEnabled", mask.outlineEnabled},
             {"outlineColor", mask.outlineColor},
             {"outlineWidth", mask.outlineWidth}};
}

void from_json(const Json& j, VideoForegroundMask& mask) {
    const ObjectReader r(j);
    mask.region = r.required<VideoBlurRegion>("region");
    mask.outlineEnabled = r.required<bool>("outlineEnabled");
    mask.outlineColor = r.required<VideoRGBA>("outlineColor");
    mask.outlineWidth = r.required<double>("outlineWidth");
}

} // namespace morvane

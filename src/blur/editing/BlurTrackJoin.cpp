/*
 * Turns freshly tracked samples into a region's stored path. Centres go back through the
 * projection first, then the samples replace the old path from the join time on, so a caller needs
 * the conversion done before the join. Failures are thrown, and the region passed in is never
 * modified.
 */
#include "blur/editing/BlurTrackJoin.h"

#include "core/MorvaneError.h"
#include "tracking/TrackingReprojectionError.h"

#include <QPointF>

namespace morvane::BlurTrackJoin {

namespace {

using TrackingReprojection::ProjectionError;

ReframeSample::Center backToAnchor(const TrackingProjection::Inverse& inverse,
                                   const ReframeSample::Center& center, double at) {
    const std::optional<QPointF> point = inverse.point(QPointF(center.x, center.y), at);
    if (!point)
        throw ProjectionError(ProjectionError::Case::ambiguous);
    return {point->x(), point->y()};
}

} // namespace

std::vector<ReframeSample> inAnchorCanvas(std::vector<ReframeSample> tracked,
                                          const std::optional<TrackingProjection>& projection) {
    if (!projection)
        return tracked;
    const TrackingProjection::Inverse inverse = projection->inverse();
    for (ReframeSample& sample : tracked) {
        const ReframeSample::Center center =
            backToAnchor(inverse, {sample.centerX, sample.centerY}, sample.time);
        sample.centerX = center.x;
        sample.centerY = center.y;
        // Both centres belong to the same instant, so they go through the inverse at the same
        // time.
        if (sample.incomingCenter)
            sample.incomingCenter = backToAnchor(inverse, *sample.incomingCenter, sample.time);
    }
    return tracked;
}

VideoBlurRegion joined(const VideoBlurRegion& region, std::vector<ReframeSample> tracked,
                       double from) {
    std::vector<ReframeSample> samples;
    const bool hadPath = region.samples && !region.samples->empty();
    if (hadPath) {
        if (!tracked.empty()) {
            // Read from the region as it was, before the old tail is dropped. The sample wants a
            // centre, not a corner: x 0.2 with width 0.4 gives 0.4.
            const SubjectBox before = region.rawBox(from, true);
            tracked.front().incomingCenter =
                ReframeSample::Center{before.x + before.width / 2, before.y + before.height / 2};
        }
        // Strictly earlier samples stay: with old times 1, 2, 3 and a join at 2, only 1 is kept,
        // so an old sample cannot share the join time with the first new one.
        for (const ReframeSample& sample : *region.samples)
            if (sample.time < from)
                samples.push_back(sample);
    }
    samples.insert(samples.end(), tracked.begin(), tracked.end());
    VideoBlurRegion result = region;
    result.clearMaskAnalysis();
    result.samples = CowVector<ReframeSample>(std::move(samples));
    // Nothing above sorts or checks the new samples, so the assembled region is validated as a
    // whole before it is returned.
    if (!result.isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    return result;
}

} // namespace morvane::BlurTrackJoin

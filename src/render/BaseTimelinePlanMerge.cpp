/*
 * Lays the fragments' reframe plans end to end along the new track. The fragments are sorted by
 * time and cut into pieces that carry a plan or none, the pieces are checked against the track's
 * ends and against their neighbours, and the outcome is one fragment's plan as it stands or a
 * container with the pieces as its slices. No state is kept between calls, and a failed check
 * gives an empty result, not an exception.
 */
#include "render/BaseTimelinePlanMerge.h"

#include "reframe/TimedVerticalReframe.h"
#include "timeline/BaseTimeline.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::BaseTimelinePlanMerge {

std::optional<VerticalReframe> merge(std::span<const ClipSegment> clips, std::int64_t sourceWidth,
                                     std::int64_t sourceHeight, double duration) {
    if (!std::isfinite(duration) || !(duration > 0) || duration > BaseTimeline::maximumDuration ||
        sourceWidth < 18 || sourceWidth > VerticalReframe::maximumSourceSide || sourceHeight < 32 ||
        sourceHeight > VerticalReframe::maximumSourceSide || clips.empty() ||
        clips.size() > maximumCount)
        return std::nullopt;

    std::vector<const ClipSegment*> sorted;
    for (const ClipSegment& clip : clips)
        sorted.push_back(&clip);
    // Pointers are sorted, so the caller's order stays as it was. The tiling check further down
    // compares neighbours and relies on this order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClipSegment* a, const ClipSegment* b) {
        return a->start < b->start || (a->start == b->start && a->end < b->end);
    });
    // The earliest fragment with a plan lends the container its subject and output width.
    const auto firstPlanned = std::find_if(sorted.begin(), sorted.end(), [](const ClipSegment* c) {
        return c->verticalReframe.has_value();
    });
    if (firstPlanned == sorted.end())
        return std::nullopt;
    const VerticalReframe& firstPlan = *(*firstPlanned)->verticalReframe;

    std::vector<TimedVerticalReframe> pieces;
    for (const ClipSegment* clip : sorted) {
        const double x = clip->start;
        double y = clip->end;
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || !(x < y) || y > duration + tolerance)
            return std::nullopt;
        // An end within the tolerance past the track is trimmed: for a duration of 10, 10.00005
        // becomes 10.
        y = std::min(y, duration);
        if (!clip->verticalReframe) {
            pieces.push_back({x, y, std::nullopt});
            continue;
        }
        const VerticalReframe& plan = *clip->verticalReframe;
        if (!plan.isValid() || plan.sourceWidth != sourceWidth || plan.sourceHeight != sourceHeight)
            return std::nullopt;
        // The plan's range is clamped into the fragment. A fragment 2…8 with a plan over 3…6 gives
        // 2…3 without a plan, 3…6 with it and 6…8 without; a plan wholly outside gives one piece
        // without a plan.
        const double a = std::min(std::max(x, plan.start), y);
        if (x < a)
            pieces.push_back({x, a, std::nullopt});
        const double b = std::min(std::max(x, plan.end), y);
        if (a < b) {
            if (!plan.covers(a, b))
                return std::nullopt;
            if (plan.timelinePlans) {
                // A plan that is itself a container is flattened: its slices are cut to a…b and
                // added directly, so containers do not nest here.
                for (const TimedVerticalReframe& slice : *plan.timelinePlans)
                    if (a < slice.end && b > slice.start)
                        pieces.push_back(
                            {std::max(a, slice.start), std::min(slice.end, b), slice.plan});
            } else {
                pieces.push_back({a, b, plan});
            }
        }
        if (std::max(x, plan.end) < y)
            pieces.push_back({std::max(x, plan.end), y, std::nullopt});
    }

    // Counted again, as one fragment can give several pieces.
    if (pieces.empty() || pieces.size() > maximumCount ||
        std::abs(pieces.front().start) > tolerance ||
        std::abs(pieces.back().end - duration) > tolerance)
        return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (std::abs(pieces[i].start - pieces[i - 1].end) > tolerance)
            return std::nullopt;

    // A lone piece is not enough: its plan's own range must match the track too, or it goes into a
    // container.
    if (pieces.size() == 1 && pieces.front().plan &&
        std::abs(pieces.front().plan->start) <= tolerance &&
        std::abs(pieces.front().plan->end - duration) <= tolerance)
        return pieces.front().plan;

    VerticalReframe container;
    container.start = 0;
    container.end = duration;
    container.sourceWidth = sourceWidth;
    container.sourceHeight = sourceHeight;
    container.subject = firstPlan.subject;
    container.outputWidth = firstPlan.outputWidth;
    container.samples =
        CowVector<ReframeSample>({ReframeSample{0, 0.5, 0.5, true, std::nullopt},
                                  ReframeSample{duration, 0.5, 0.5, true, std::nullopt}});
    container.timelinePlans = CowVector<TimedVerticalReframe>(std::move(pieces));
    if (!container.isValid() || !container.covers(0, duration))
        return std::nullopt;
    return container;
}

} // namespace morvane::BaseTimelinePlanMerge

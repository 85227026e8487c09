#include "tracking/BaseTimelineRetimingSamples.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/VideoBlurRegion.h"

#include <algorithm>
#include <cmath>

namespace morvane::BaseTimelineRetiming {

namespace {

bool earlier(const BaseTimelineTimeMap& a, const BaseTimelineTimeMap& b) {
    return a.newStart < b.newStart;
}

} // namespace

CowVector<ReframeSample>
samples(const CowVector<ReframeSample>& samples, std::vector<BaseTimelineTimeMap> maps,
        const std::optional<ReframeSample::Center>& seed, bool extrapolates,
        const std::optional<TrackingProjection>& projection, const CenterEvaluator& evaluator) {
    if (samples.empty())
        return {};
    std::stable_sort(maps.begin(), maps.end(), earlier);
    const std::vector<ReframeSample>& list = samples.vector();
    const ReframeSample& first = list.front();
    const ReframeSample& last = list.back();

    // Without an evaluator the track answers for itself, as a whole-frame region holding it.
    VideoBlurRegion track;
    track.box = VideoBlurRegion::fullFrameBox;
    track.samples = samples;
    track.trackingProjection = projection;
    const auto centerAt = [&](double t, bool fromLeft) -> ReframeSample::Center {
        if (evaluator)
            return evaluator(t, fromLeft);
        if (t < first.time && seed)
            return *seed;
        track.end = std::max(1.0, t + 1);
        return track.trackingCenter(t, fromLeft);
    };
    // The first sample after t, so that the one before it is the last at or before t.
    const auto after = [&](double t) {
        return std::upper_bound(list.begin(), list.end(), t,
                                [](double time, const ReframeSample& s) { return time < s.time; });
    };
    const auto confidentAt = [&](double t) {
        const auto next = after(t);
        return next == list.begin() ? first.confident : std::prev(next)->confident;
    };

    std::vector<ReframeSample> result;
    const auto append = [&](ReframeSample sample) {
        if (!result.empty() && std::abs(result.back().time - sample.time) < timeTolerance) {
            const ReframeSample& removed = result.back();
            sample.incomingCenter = ReframeSample::Center{removed.centerX, removed.centerY};
            result.pop_back();
        }
        result.push_back(std::move(sample));
    };
    const auto edge = [&](double t, bool fromLeft, double offset) {
        const ReframeSample::Center c = centerAt(t, fromLeft);
        return ReframeSample{t + offset, c.x, c.y, confidentAt(t), std::nullopt};
    };

    for (const BaseTimelineTimeMap& map : maps) {
        const double lo = extrapolates ? map.oldStart : std::max(map.oldStart, first.time);
        const double hi = extrapolates ? map.oldEnd : std::min(map.oldEnd, last.time);
        if (!(lo < hi))
            continue;
        const double offset = map.offset();
        append(edge(lo, false, offset));
        const auto innerEnd =
            std::lower_bound(list.begin(), list.end(), hi,
                             [](const ReframeSample& s, double time) { return s.time < time; });
        for (auto it = after(lo); it < innerEnd; ++it) {
            ReframeSample inner = *it;
            inner.time += offset;
            append(std::move(inner));
        }
        append(edge(hi, true, offset));
    }
    return result;
}

} // namespace morvane::BaseTimelineRetiming

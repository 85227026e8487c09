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

    // Without an evaluator the track answers for itself, as a whole-frame region holding it
    // (made once, on first need: a region's default id is a random one).
    std::optional<VideoBlurRegion> track;
    const auto centerAt = [&](double t, bool fromLeft) -> ReframeSample::Center {
        if (evaluator)
            return evaluator(t, fromLeft);
        if (t < first.time && seed)
            return *seed;
        if (!track) {
            track.emplace();
            track->box = VideoBlurRegion::fullFrameBox;
            track->samples = samples;
            track->trackingProjection = projection;
        }
        track->end = std::max(1.0, t + 1);
        return track->trackingCenter(t, fromLeft);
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

    // Each map's window and the samples strictly inside it, found first so that the result is
    // allocated once.
    struct Window {
        double lo, hi, offset;
        std::vector<ReframeSample>::const_iterator begin, end;
    };
    std::vector<Window> windows;
    std::size_t count = 0;
    for (const BaseTimelineTimeMap& map : maps) {
        const double lo = extrapolates ? map.oldStart : std::max(map.oldStart, first.time);
        const double hi = extrapolates ? map.oldEnd : std::min(map.oldEnd, last.time);
        if (!(lo < hi))
            continue;
        const auto begin = after(lo);
        const auto end = std::max(
            begin, std::lower_bound(list.begin(), list.end(), hi,
                                    [](const ReframeSample& s, double t) { return s.time < t; }));
        windows.push_back({lo, hi, map.offset(), begin, end});
        count += static_cast<std::size_t>(end - begin) + 2;
    }
    result.reserve(count);
    for (const Window& window : windows) {
        append(edge(window.lo, false, window.offset));
        // A stored track's samples lie further apart than the tolerance, so after the first
        // inner sample the rest are copied in bulk and moved; should two of them meet (a damaged
        // track), that window is taken again one sample at a time.
        if (window.begin < window.end) {
            ReframeSample first = *window.begin;
            first.time += window.offset;
            append(std::move(first));
            const std::size_t bulk = result.size();
            result.insert(result.end(), window.begin + 1, window.end);
            bool apart = true;
            for (std::size_t i = bulk; i < result.size(); ++i) {
                result[i].time += window.offset;
                apart = apart && std::abs(result[i].time - result[i - 1].time) >= timeTolerance;
            }
            if (!apart) {
                result.resize(bulk);
                for (auto it = window.begin + 1; it < window.end; ++it) {
                    ReframeSample inner = *it;
                    inner.time += window.offset;
                    append(std::move(inner));
                }
            }
        }
        append(edge(window.hi, true, window.offset));
    }
    return result;
}

} // namespace morvane::BaseTimelineRetiming

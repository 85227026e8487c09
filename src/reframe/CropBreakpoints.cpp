/*
 * Collects the moments at which a crop path may change, then cuts an exported range at them. The
 * output of `times` is unsorted and may hold duplicates; `points` puts it in order and must run
 * before the stretches are used.
 */
#include "reframe/CropBreakpoints.h"

#include <algorithm>

namespace morvane::CropBreakpoints {

std::vector<double> times(std::span<const ReframeSample> samples,
                          std::span<const ManualReframeRange> manualRanges,
                          std::span<const BaseTimelineRange> repairs) {
    std::vector<double> result;
    for (const ReframeSample& sample : samples)
        result.push_back(sample.time);
    for (const ManualReframeRange& range : manualRanges) {
        result.push_back(range.start);
        result.push_back(range.end);
        for (const ManualReframeKey& key : range.keys)
            result.push_back(key.time);
    }
    for (const BaseTimelineRange& repair : repairs) {
        result.push_back(repair.start);
        result.push_back(repair.end);
    }
    return result;
}

std::vector<double> points(std::vector<double> times, double start, double end) {
    // A NaN time fails this comparison too and is removed before the sort, which needs a strict
    // order.
    std::erase_if(times, [&](double t) { return !(start < t && t < end); });
    std::sort(times.begin(), times.end());
    std::vector<double> result{start};
    for (const double t : times) {
        // `start` is already in the result, so times too close to it are dropped as well.
        if (t - result.back() < minimumSpacing || end - t < minimumSpacing)
            continue;
        result.push_back(t);
    }
    result.push_back(end);
    return result;
}

} // namespace morvane::CropBreakpoints

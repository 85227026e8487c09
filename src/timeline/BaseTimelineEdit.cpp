#include "timeline/BaseTimelineEdit.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double wholeSelectionTolerance = 0.000001;

} // namespace

bool BaseTimelineEdit::changed() const {
    return before.sourceDuration != after.sourceDuration || before.spans != after.spans;
}

std::vector<double> BaseTimelineEdit::mappedTimes(double time, bool preferPrevious) const {
    std::vector<double> result;
    if (!std::isfinite(time))
        return result;
    for (const BaseTimelineTimeMap& map : mappings) {
        const bool inside = preferPrevious ? map.oldStart < time && time <= map.oldEnd
                                           : map.oldStart <= time && time < map.oldEnd;
        if (inside)
            result.push_back(time + map.offset());
    }
    std::sort(result.begin(), result.end());
    return result;
}

double BaseTimelineEdit::mappedTime(double time, bool preferPrevious) const {
    const double newDuration = after.duration();
    if (!std::isfinite(time) || after.spans.empty() || !(newDuration > 0))
        return 0;
    double result = 0;
    const std::vector<double> images = mappedTimes(time, preferPrevious);
    if (!images.empty()) {
        result = images.front();
    } else if (!mappings.empty()) {
        // The nearest kept boundary; of equally near ones the smaller new time.
        double bestDistance = std::abs(time - mappings.front().oldStart);
        result = mappings.front().newStart;
        const auto offer = [&](double distance, double value) {
            if (distance < bestDistance || (distance == bestDistance && value < result)) {
                bestDistance = distance;
                result = value;
            }
        };
        for (const BaseTimelineTimeMap& map : mappings) {
            offer(std::abs(time - map.oldStart), map.newStart);
            offer(std::abs(time - map.oldEnd), map.newEnd);
        }
    }
    return std::clamp(result, 0.0, newDuration);
}

std::vector<BaseTimelineTimeMap> BaseTimelineEdit::intersections(double start, double end) const {
    std::vector<BaseTimelineTimeMap> result;
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end)
        return result;
    for (const BaseTimelineTimeMap& map : mappings) {
        const double lo = std::max(start, map.oldStart);
        const double hi = std::min(end, map.oldEnd);
        if (lo < hi && !isRoundingResidue(lo, hi)) {
            const double offset = map.offset();
            result.push_back({map.oldSpanID, map.newSpanID, lo, hi, lo + offset, hi + offset});
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const BaseTimelineTimeMap& a, const BaseTimelineTimeMap& b) {
                         return a.newStart < b.newStart;
                     });
    return result;
}

bool BaseTimelineEdit::isRoundingResidue(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end)
        return false;
    const double magnitude = std::max({1.0, std::abs(start), std::abs(end)});
    // One unit in the last place of `magnitude` is 2^(e - 52).
    return end - start <= std::ldexp(8.0, std::ilogb(magnitude) - 52);
}

BaseTimelineEdit::Selection BaseTimelineEdit::clampedSelection(double start, double end,
                                                               double playhead,
                                                               double minimumDuration) const {
    const double newDuration = after.duration();
    if (after.spans.empty() || !(newDuration > 0))
        return {};
    const double minimum = std::isfinite(minimumDuration) && minimumDuration >= 0
                               ? std::min(minimumDuration, newDuration)
                               : 0;
    // The playhead is always moved through the edit, so it never lies past the new end.
    const double newPlayhead = std::clamp(mappedTime(playhead, false), 0.0, newDuration);
    if (std::abs(start) < wholeSelectionTolerance &&
        std::abs(end - before.duration()) < wholeSelectionTolerance)
        return {0, newDuration, newPlayhead};

    const double s = mappedTime(start, false);
    const double e = mappedTime(end, true);
    double lo = std::min(s, e);
    double hi = std::max(s, e);
    if (hi - lo < minimum) {
        hi = std::min(lo + minimum, newDuration);
        lo = std::max(hi - minimum, 0.0);
    }
    return {lo, hi, newPlayhead};
}

} // namespace morvane

/*
 * Carries times and selections from the display axis before a main-track edit to the one after it.
 * The constructor indexes the maps and sums the new duration once, behind a shared const pointer.
 * A single time goes through that index, while lists of images and clipped ranges scan the maps in
 * turn. Selections build on mappedTime(), which clamps to the new duration, and are then widened
 * to a minimum length.
 */
#include "timeline/BaseTimelineEdit.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double wholeSelectionTolerance = 0.000001;

} // namespace

// Members initialise in declaration order, so lookup can read this->after; the plain name would
// mean the parameter, which is already moved from.
BaseTimelineEdit::BaseTimelineEdit(BaseTimeline before, BaseTimeline after,
                                   std::vector<BaseTimelineTimeMap> mappings)
    : before(std::move(before)), after(std::move(after)),
      lookup(std::make_shared<const Lookup>(Lookup{BaseTimelineTimeMapIndex(std::move(mappings)),
                                                   this->after.spans, this->after.duration()})) {}

double BaseTimelineEdit::newDuration() const {
    return after.spans.sharesStorageWith(lookup->spans) ? lookup->duration : after.duration();
}

bool BaseTimelineEdit::operator==(const BaseTimelineEdit& other) const {
    return before == other.before && after == other.after && mappings() == other.mappings();
}

bool BaseTimelineEdit::changed() const {
    return before.sourceDuration != after.sourceDuration || before.spans != after.spans;
}

std::vector<double> BaseTimelineEdit::mappedTimes(double time, bool preferPrevious) const {
    std::vector<double> result;
    if (!std::isfinite(time))
        return result;
    for (const BaseTimelineTimeMap& map : mappings()) {
        // Half-open tests give a cut to one side: with old ranges 0 to 4 and 4 to 10, time 4
        // belongs to the second, or with preferPrevious to the first. Time 0 then lies in neither.
        const bool inside = preferPrevious ? map.oldStart < time && time <= map.oldEnd
                                           : map.oldStart <= time && time < map.oldEnd;
        if (inside)
            result.push_back(time + map.offset());
    }
    std::sort(result.begin(), result.end());
    return result;
}

double BaseTimelineEdit::mappedTime(double time, bool preferPrevious) const {
    const double duration = newDuration();
    if (!std::isfinite(time) || after.spans.empty() || !(duration > 0))
        return 0;
    // The smallest image; removed material collapses onto the nearest kept boundary.
    const std::optional<double> image = lookup->maps.smallestImage(time, preferPrevious);
    const double result = image ? *image : lookup->maps.nearestBoundary(time).value_or(0);
    return std::clamp(result, 0.0, duration);
}

std::vector<BaseTimelineTimeMap> BaseTimelineEdit::intersections(double start, double end) const {
    std::vector<BaseTimelineTimeMap> result;
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end)
        return result;
    for (const BaseTimelineTimeMap& map : mappings()) {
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
    // For an end of 1000, ilogb gives 9 and the limit is 2^-40, about 9.1e-13; the floor of 1
    // stops the limit shrinking further near time 0.
    const double magnitude = std::max({1.0, std::abs(start), std::abs(end)});
    // One unit in the last place of `magnitude` is 2^(e - 52).
    return end - start <= std::ldexp(8.0, std::ilogb(magnitude) - 52);
}

BaseTimelineEdit::Selection BaseTimelineEdit::clampedSelection(double start, double end,
                                                               double playhead,
                                                               double minimumDuration) const {
    const double duration = newDuration();
    if (after.spans.empty() || !(duration > 0))
        return {};
    const double minimum = std::isfinite(minimumDuration) && minimumDuration >= 0
                               ? std::min(minimumDuration, duration)
                               : 0;
    // The playhead is always moved through the edit, so it never lies past the new end.
    const double newPlayhead = std::clamp(mappedTime(playhead, false), 0.0, duration);
    // A whole selection stays whole: with 3 s inserted at 0 of a 10 s timeline, mapping alone
    // would give 3 to 13, not 0 to 13.
    if (std::abs(start) < wholeSelectionTolerance &&
        std::abs(end - before.duration()) < wholeSelectionTolerance)
        return {0, duration, newPlayhead};

    // Start takes the later piece and end the earlier, so material inserted exactly at either edge
    // stays outside the selection.
    const double s = mappedTime(start, false);
    const double e = mappedTime(end, true);
    // Reordered pieces can map end before start.
    double lo = std::min(s, e);
    double hi = std::max(s, e);
    // Grows right first, then left: 7.5 to 7.5 with minimum 1 and duration 8 becomes 7 to 8.
    if (hi - lo < minimum) {
        hi = std::min(lo + minimum, duration);
        lo = std::max(hi - minimum, 0.0);
    }
    return {lo, hi, newPlayhead};
}

} // namespace morvane

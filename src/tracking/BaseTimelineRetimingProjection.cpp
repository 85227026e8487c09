/*
 * Moves a tracking projection to the clock of the edited timeline. The clock identities before and
 * after the edit decide first whether the projection applies and whether there is anything to do.
 * Otherwise the target's plan and zooms are re-timed by the same edit, and the anchor maps are
 * composed with it, so that new time still leads back to the measured material.
 */
#include "tracking/BaseTimelineRetimingProjection.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "timeline/ClockIdentity.h"
#include "tracking/BaseTimelineRetimingPlan.h"
#include "tracking/BaseTimelineRetimingZooms.h"

#include <algorithm>
#include <cmath>

namespace morvane::BaseTimelineRetiming {

namespace {

// Without existing maps, old time itself is the anchor time. Otherwise the edit is chained in
// front of them: old 10–15 moved by −6, under a map that starts at 8 with anchor 100, gives 4–9
// with anchor 10 + 100 − 8 = 102.
std::vector<TrackingAnchorTimeMap>
anchorTimeMaps(const std::optional<CowVector<TrackingAnchorTimeMap>>& existing,
               const BaseTimelineEdit& edit) {
    std::vector<TrackingAnchorTimeMap> maps;
    for (const BaseTimelineTimeMap& m : edit.mappings()) {
        if (!existing) {
            maps.push_back({m.newStart, m.newEnd, m.oldStart});
            continue;
        }
        for (const TrackingAnchorTimeMap& x : *existing) {
            const double lo = std::max(m.oldStart, x.start);
            const double hi = std::min(x.end, m.oldEnd);
            if (lo < hi)
                maps.push_back({lo + m.offset(), hi + m.offset(), lo + x.anchorStart - x.start});
        }
    }
    std::stable_sort(maps.begin(), maps.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<TrackingAnchorTimeMap> joined;
    for (const TrackingAnchorTimeMap& next : maps) {
        if (!joined.empty()) {
            TrackingAnchorTimeMap& last = joined.back();
            // Neighbours merge when they are continuous in both clocks. 0–4 from anchor 0 and 4–6
            // from anchor 4 become 0–6; with anchor 9 the second stays separate, as the material
            // jumps there.
            if (std::abs(last.end - next.start) < timeTolerance &&
                std::abs(last.anchorStart + (last.end - last.start) - next.anchorStart) <
                    timeTolerance) {
                last.end = next.end;
                continue;
            }
        }
        joined.push_back(next);
    }
    return joined;
}

} // namespace

std::optional<TrackingProjection> retimedProjection(const TrackingProjection& projection,
                                                    const BaseTimelineEdit& edit) {
    const QString before =
        TrackingReprojection::clockIdentity(edit.before, edit.before.sourceDuration);
    const QString after =
        TrackingReprojection::clockIdentity(edit.after, edit.after.sourceDuration);
    if (!projection.isValid() || projection.target.clockIdentity != before)
        return std::nullopt;
    const auto& maps = edit.mappings();
    // Equal clocks alone are not enough: the offsets must also be near zero before the projection
    // may be returned as it is.
    if (before == after && std::all_of(maps.begin(), maps.end(), [](const BaseTimelineTimeMap& m) {
            return std::abs(m.offset()) < timeTolerance;
        }))
        return projection;

    TrackingCanvasState target = projection.target;
    target.clockIdentity = after;
    target.plan = plan(projection.target.plan, edit);
    target.autoZooms = autoZooms(projection.target.autoZooms, edit);
    TrackingProjection result = TrackingProjection::make(
        projection.anchor, std::move(target), projection.anchorPanelID, projection.targetPanelID,
        std::nullopt,
        CowVector<TrackingAnchorTimeMap>(anchorTimeMaps(projection.anchorTimeMaps, edit)));
    // Checked again because the re-timed plan, zooms and maps form a new combination that the
    // first check did not cover.
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace morvane::BaseTimelineRetiming

/*
 * Builds, checks and stores the link between an anchor canvas and a target canvas, and answers
 * time questions about it. Display times become anchor times through the ordered time maps, while
 * the geometry of points, boxes and clips is handed to TrackingReprojection with a flag for the
 * direction. The time lookups rely on the map order that the validity check enforces, so a
 * projection should pass that check before its answers are used.
 */
#include "tracking/TrackingProjection.h"

#include "platform/JsonReader.h"
#include "tracking/TrackingReprojection.h"

#include <algorithm>

namespace morvane {

TrackingProjection
TrackingProjection::make(TrackingCanvasState anchor, TrackingCanvasState target,
                         std::optional<QUuid> anchorPanelID, std::optional<QUuid> targetPanelID,
                         std::optional<bool> geometryIdentity,
                         std::optional<CowVector<TrackingAnchorTimeMap>> anchorTimeMaps) {
    // Worked out before the canvases are moved into the result, since the comparison still needs
    // them. A flag given by the caller wins over the comparison, even a false one for equal
    // canvases.
    const bool identity = geometryIdentity.value_or(!anchorTimeMaps && anchor == target &&
                                                    anchorPanelID == targetPanelID);
    return TrackingProjection{std::move(anchor), std::move(target), anchorPanelID,
                              targetPanelID,     identity,          std::move(anchorTimeMaps)};
}

bool TrackingProjection::isValid() const {
    return target.isValid() && isValidOntoValidTarget();
}

bool TrackingProjection::isValidOntoValidTarget() const {
    // A projection onto the canvas it was measured on has its anchor checked with the target.
    if (!(anchor == target || anchor.isValid()) || !anchor.hasSameSource(target))
        return false;
    // An identity skips all plane and zoom work, so it may be claimed only where nothing differs.
    // The reverse is allowed: equal canvases with the flag false take the full path.
    if (geometryIdentity &&
        (anchorTimeMaps || !(anchor == target) || anchorPanelID != targetPanelID))
        return false;
    // Without maps a display time is used directly as an anchor time, which needs one common
    // clock.
    if (!anchorTimeMaps)
        return anchor.clockIdentity == target.clockIdentity;
    const CowVector<TrackingAnchorTimeMap>& maps = *anchorTimeMaps;
    if (maps.empty() || maps.size() > maximumTimeMapCount)
        return false;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (!maps[i].isValid())
            return false;
        // Maps must ascend without overlap, though one may start exactly where the previous one
        // ends. Both anchorTime and covers depend on this order.
        if (i > 0 && maps[i - 1].end > maps[i].start)
            return false;
    }
    return true;
}

std::optional<double> TrackingProjection::anchorTime(double at) const {
    if (!anchorTimeMaps)
        return at;
    const CowVector<TrackingAnchorTimeMap>& maps = *anchorTimeMaps;
    if (maps.empty())
        return std::nullopt;
    // The end of the last map belongs to it.
    if (at == maps.back().end)
        return (at + maps.back().anchorStart) - maps.back().start;
    // Each map is half-open, so a shared boundary belongs to the later map. With 0 to 4 shown from
    // anchor 10 and 4 to 6 from anchor 20, time 4 gives 4 + 20 - 4 = 20, and the final end 6 gives
    // 22. A time in a gap gives none.
    for (const TrackingAnchorTimeMap& map : maps)
        if (map.start <= at && at < map.end)
            return (at + map.anchorStart) - map.start;
    return std::nullopt;
}

bool TrackingProjection::covers(double start, double end) const {
    if (!anchorTimeMaps)
        return true;
    // The display time up to which there is no gap so far. For 0 to 10 with maps 0 to 4 and 5 to
    // 10 it stops at 4, and the second map then fails the test. An interval of zero length passes
    // even where no map lies.
    double reached = start;
    for (const TrackingAnchorTimeMap& map : *anchorTimeMaps) {
        if (!(start < map.end && map.start < end))
            continue;
        if (reached + 1e-6 < map.start)
            return false;
        reached = std::min(map.end, end);
    }
    return end - 1e-6 <= reached;
}

TrackingProjection::Inverse TrackingProjection::inverse() const {
    // The inverse holds its own copy, so it may outlive this projection.
    return Inverse{*this};
}

std::optional<QPointF> TrackingProjection::point(const QPointF& p, double at,
                                                 const std::optional<QPointF>& reference) const {
    return TrackingReprojection::point(p, *this, at, reference, false);
}

std::optional<QPointF> TrackingProjection::anchorPoint(const QPointF& shown, double at,
                                                       const QPointF& reference) const {
    return TrackingReprojection::pointBack(shown, *this, at, reference);
}

std::optional<QRectF> TrackingProjection::box(const QRectF& rect, double at) const {
    return TrackingReprojection::box(rect, *this, at, false);
}

std::optional<QRectF> TrackingProjection::clip(double at) const {
    return TrackingReprojection::clip(*this, at);
}

std::optional<QPointF>
TrackingProjection::Inverse::point(const QPointF& p, double at,
                                   const std::optional<QPointF>& reference) const {
    return TrackingReprojection::point(p, original, at, reference, true);
}

std::optional<QRectF> TrackingProjection::Inverse::box(const QRectF& rect, double at) const {
    return TrackingReprojection::box(rect, original, at, true);
}

void to_json(Json& j, const TrackingProjection& projection) {
    j = Json{{"anchor", projection.anchor},
             {"target", projection.target},
             {"geometryIdentity", projection.geometryIdentity}};
    // Absent values leave their key out, matching the keys that from_json reads as optional.
    if (projection.anchorPanelID)
        j["anchorPanelID"] = *projection.anchorPanelID;
    if (projection.targetPanelID)
        j["targetPanelID"] = *projection.targetPanelID;
    if (projection.anchorTimeMaps)
        j["anchorTimeMaps"] = *projection.anchorTimeMaps;
}

void from_json(const Json& j, TrackingProjection& projection) {
    const ObjectReader r(j);
    projection.anchor = r.required<TrackingCanvasState>("anchor");
    projection.target = r.required<TrackingCanvasState>("target");
    projection.anchorPanelID = r.optional<QUuid>("anchorPanelID");
    projection.targetPanelID = r.optional<QUuid>("targetPanelID");
    // Taken as stored, not derived as in make; isValid compares it with the canvases, panels and
    // maps.
    projection.geometryIdentity = r.required<bool>("geometryIdentity");
    projection.anchorTimeMaps = r.optional<CowVector<TrackingAnchorTimeMap>>("anchorTimeMaps");
}

} // namespace morvane

#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "tracking/TrackingAnchorTimeMap.h"
#include "tracking/TrackingCanvasState.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace morvane {

// How a track measured in one canvas (the anchor) is shown in the current canvas (the target):
// the two canvases, the panel of each that holds the object, whether the mapping is the
// identity, and after a re-cut montage how display times map back to anchor times.
struct TrackingProjection {
    static constexpr std::size_t maximumTimeMapCount = 16384;

    TrackingCanvasState anchor;
    TrackingCanvasState target;
    std::optional<QUuid> anchorPanelID;
    std::optional<QUuid> targetPanelID;
    bool geometryIdentity = false;
    // Absent: target times are anchor times.
    std::optional<CowVector<TrackingAnchorTimeMap>> anchorTimeMaps;

    // Without a given geometryIdentity it is true exactly when there are no time maps and the
    // two canvases and panel ids are equal.
    static TrackingProjection
    make(TrackingCanvasState anchor, TrackingCanvasState target,
         std::optional<QUuid> anchorPanelID = std::nullopt,
         std::optional<QUuid> targetPanelID = std::nullopt,
         std::optional<bool> geometryIdentity = std::nullopt,
         std::optional<CowVector<TrackingAnchorTimeMap>> anchorTimeMaps = std::nullopt);

    bool isValid() const;
    // isValid for a projection whose target canvas is already known to be valid, as when it
    // equals a canvas checked once for many projections: the target's own check, which walks its
    // plan's samples, is left out.
    bool isValidOntoValidTarget() const;
    // The anchor time of a display time; none outside the kept stretches.
    std::optional<double> anchorTime(double at) const;
    // Whether the time maps cover [start, end] with no gap over 1e-6.
    bool covers(double start, double end) const;

    // The same projection used from the target canvas back to the anchor canvas.
    struct Inverse;
    Inverse inverse() const;

    // Where an anchor-canvas point is shown in the target canvas at a display time;
    // `reference` (the point itself when absent) selects the mapping.
    std::optional<QPointF> point(const QPointF& p, double at,
                                 const std::optional<QPointF>& reference = std::nullopt) const;
    // The anchor-canvas point that `point` with the same time and anchor-canvas reference shows
    // at `shown`: the inverse of that one mapping, so that `point(anchorPoint(q, t, r), t, r)` is
    // q. Placing a record by a point of the target canvas must use it, not the inverse chosen at
    // a target-canvas point: a zoom may show the reference outside its own panel, where that
    // choice takes another panel's zoom. None where the mapping has no inverse or the result
    // passes the point limit.
    std::optional<QPointF> anchorPoint(const QPointF& shown, double at,
                                       const QPointF& reference) const;
    std::optional<QRectF> box(const QRectF& rect, double at) const;
    // The target panel's visible rectangle at a display time.
    std::optional<QRectF> clip(double at) const;

    bool operator==(const TrackingProjection&) const = default;
};

struct TrackingProjection::Inverse {
    TrackingProjection original;

    // Target-canvas positions back in the anchor canvas; `at` is still the display time.
    std::optional<QPointF> point(const QPointF& p, double at,
                                 const std::optional<QPointF>& reference = std::nullopt) const;
    std::optional<QRectF> box(const QRectF& rect, double at) const;
};

void to_json(Json& j, const TrackingProjection& projection);
void from_json(const Json& j, TrackingProjection& projection);

} // namespace morvane

/*
 * Maps points and boxes between two canvases by composing affine maps: undo the zoom of the first
 * canvas, go through its plane into the source, place that in the second canvas's plane and apply
 * the zoom there. A passage holds the part that depends only on the time, and each point then adds
 * the zooms that act on it. The same planes serve to create a projection, by finding which panel
 * of each canvas holds the object. Lookups answer with none when no mapping exists, while creating
 * a projection throws a ProjectionError.
 */
#include "tracking/TrackingReprojection.h"

#include "tracking/TrackingCanvasState.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingReprojectionError.h"
#include "tracking/TrackingReprojectionPlane.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoAutoZoomRenderer.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoTiltRenderer.h"

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

namespace morvane::TrackingReprojection {

namespace {

constexpr double reprojectionLimit = 4096;

} // namespace

bool validPoint(const ReframeSample::Center& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) &&
           std::abs(point.x) <= reprojectionLimit && std::abs(point.y) <= reprojectionLimit;
}

// Position and size are limited separately, so a box at x 4096 with width 4096 still passes
// although its right edge lies at 8192.
bool validBox(const SubjectBox& box) {
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
           std::isfinite(box.height) && box.width > 0 && box.height > 0 &&
           std::abs(box.x) <= reprojectionLimit && std::abs(box.y) <= reprojectionLimit &&
           box.width <= reprojectionLimit && box.height <= reprojectionLimit;
}

namespace {

using Case = ProjectionError::Case;

bool withinPointLimit(const QPointF& p) {
    return validPoint({p.x(), p.y()});
}

// One direction of a projection at one display time: the two canvases at their own times and
// the source-level map between their planes. Worked out once, then applied at several points
// (a box asks for its centre and four corners).
struct Passage {
    // The canvases are borrowed from the projection, so a passage must not outlive it. For an
    // identity both pointers stay null.
    const TrackingCanvasState* fromCanvas = nullptr;
    double fromTime = 0;
    const TrackingCanvasState* toCanvas = nullptr;
    double toTime = 0;
    // From plane inverted, then the to plane: un-zoomed from-canvas to un-zoomed to-canvas.
    Affine planes;
    bool identity = false;

    Affine at(const QPointF& p) const {
        // Must come first, since an identity passage has no canvases to read.
        if (identity)
            return {};
        // The point is a displayed position, so it picks the zoom to undo. Its place after the
        // planes, still un-zoomed, then picks the zoom to apply on the other side.
        const Affine m = zoom(*fromCanvas, fromTime, p, true).followed(planes);
        return m.followed(zoom(*toCanvas, toTime, m.point(p), false));
    }
};

std::optional<Passage> passage(const TrackingProjection& projection, double at, bool inverse) {
    if (!projection.anchor.hasSameSource(projection.target))
        return std::nullopt;
    // Looked up before the identity shortcut, so a time outside the maps gives no passage whatever
    // the flag says.
    const std::optional<double> anchorTime = projection.anchorTime(at);
    if (!anchorTime)
        return std::nullopt;
    if (projection.geometryIdentity)
        return Passage{.identity = true};
    Passage result{&projection.anchor, *anchorTime, &projection.target, at};
    std::optional<QUuid> fromID = projection.anchorPanelID;
    std::optional<QUuid> toID = projection.targetPanelID;
    // Canvas, time and panel must swap together: the target canvas keeps the display time and the
    // anchor canvas keeps the anchor time in both directions.
    if (inverse) {
        std::swap(result.fromCanvas, result.toCanvas);
        std::swap(result.fromTime, result.toTime);
        std::swap(fromID, toID);
    }
    const std::optional<Plane> from = plane(*result.fromCanvas, result.fromTime, fromID);
    const std::optional<Plane> to = plane(*result.toCanvas, result.toTime, toID);
    if (!from || !to)
        return std::nullopt;
    // A plane's transform leads from the source to the canvas, so its inverse leads back into the
    // source, where the two canvases meet. A plane that cannot be inverted gives no passage.
    const std::optional<Affine> unplaced = from->transform.inverse();
    if (!unplaced)
        return std::nullopt;
    result.planes = unplaced->followed(to->transform);
    return result;
}

} // namespace

Affine zoomTransform(std::int64_t width, std::int64_t height,
                     const CowOptional<VerticalReframe>& plan,
                     std::span<const VideoAutoZoom> autoZooms, double at, const QPointF& point,
                     bool inverse) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    // Zoom viewports are in pixels, so the normalised point is scaled up before it is tested
    // against them.
    const QPointF pixel(point.x() * w, point.y() * h);
    const VideoAutoZoom* chosen = nullptr;
    QRectF viewport;
    // List order decides where zooms overlap. The end time is exclusive, so of two zooms that meet
    // at an instant only the later one acts there. A zoom without a viewport, or whose viewport
    // misses the point, lets the search go on.
    for (const VideoAutoZoom& zoom : autoZooms) {
        if (!zoom.enabled || !(zoom.start <= at && at < zoom.end) ||
            !zoom.isTrackingCompatible(plan))
            continue;
        if (zoom.usesWholeCanvas()) {
            chosen = &zoom;
            viewport = QRectF(0, 0, w, h);
            break;
        }
        const std::optional<QRectF> v =
            VideoAutoZoomRenderer::pixelViewport(zoom, width, height, at, plan);
        if (v && holds(*v, pixel)) {
            chosen = &zoom;
            viewport = *v;
            break;
        }
    }
    if (!chosen)
        return {};
    // Only the chosen zoom is passed on, so the other zooms in the list cannot affect the
    // geometry.
    const VideoAutoZoomRenderer::Geometry g = VideoAutoZoomRenderer::geometry(
        static_cast<std::int64_t>(viewport.width()), static_cast<std::int64_t>(viewport.height()),
        std::span<const VideoAutoZoom>(chosen, 1), at);
    const double xScale = static_cast<double>(g.scaledWidth) / viewport.width();
    const double yScale = static_cast<double>(g.scaledHeight) / viewport.height();
    // A pixel x goes to left + (x - left) * xScale - cropX, and dividing by the canvas width gives
    // the offset. On a canvas 1000 wide, a viewport at 200 with width 400, scaledWidth 800 and
    // cropX 200 has scale 2 and offset (200 * -1 - 200) / 1000 = -0.4, so its centre 0.4 maps to
    // 0.8 - 0.4 = 0.4.
    Affine map{xScale, yScale, (viewport.left() * (1 - xScale) - static_cast<double>(g.cropX)) / w,
               (viewport.top() * (1 - yScale) - static_cast<double>(g.cropY)) / h};
    const VideoTiltRenderer::Angles tilt = VideoTiltRenderer::angles(*chosen, at);
    if (std::abs(tilt.horizontal) > 1e-9 || std::abs(tilt.vertical) > 1e-9) {
        // The tilt works in coordinates of the viewport.
        const Affine toViewport{w / viewport.width(), h / viewport.height(),
                                -viewport.left() / viewport.width(),
                                -viewport.top() / viewport.height()};
        const std::optional<Affine> fromViewport = toViewport.inverse();
        if (!fromViewport)
            return {};
        const Affine turn = Affine::from(
            VideoTiltRenderer::normalizedMatrix(viewport.width(), viewport.height(), *chosen, at));
        // The zoom comes first, then the tilt between the change into viewport units and back.
        // With the viewport of 200 to 600 on a width of 1000, toViewport has scale 2.5 and offset
        // -0.5, which takes 0.2 to 0 and 0.6 to 1.
        map = map.followed(toViewport).followed(turn).followed(*fromViewport);
    }
    if (!inverse)
        return map;
    // A map that cannot be inverted is replaced by the identity, so callers get no sign of that
    // case.
    return map.inverse().value_or(Affine{});
}

Affine zoom(const TrackingCanvasState& canvas, double at, const QPointF& point, bool inverse) {
    return zoomTransform(canvas.width(), canvas.height(), canvas.plan, canvas.autoZooms.vector(),
                         at, point, inverse);
}

std::optional<Affine> matrix(const TrackingProjection& projection, double at, const QPointF& point,
                             bool inverse) {
    const std::optional<Passage> way = passage(projection, at, inverse);
    if (!way)
        return std::nullopt;
    return way->at(point);
}

std::optional<QPointF> point(const QPointF& p, const TrackingProjection& projection, double at,
                             const std::optional<QPointF>& reference, bool inverse) {
    if (!withinPointLimit(p) || !std::isfinite(at))
        return std::nullopt;
    // The reference only chooses the zooms; the point itself is what the map moves. Points that
    // share a reference therefore move together even across a zoom's edge.
    const std::optional<Affine> m = matrix(projection, at, reference.value_or(p), inverse);
    if (!m)
        return std::nullopt;
    const QPointF result = m->point(p);
    if (!withinPointLimit(result))
        return std::nullopt;
    return result;
}

std::optional<QPointF> pointBack(const QPointF& shown, const TrackingProjection& projection,
                                 double at, const QPointF& reference) {
    if (!withinPointLimit(shown) || !withinPointLimit(reference) || !std::isfinite(at))
        return std::nullopt;
    const std::optional<Affine> forward = matrix(projection, at, reference, false);
    if (!forward)
        return std::nullopt;
    // Inverting the finished forward map keeps the zoom choice made at the reference. Asking
    // matrix for the inverse direction would choose again from a target position and could pick
    // another zoom.
    const std::optional<Affine> back = forward->inverse();
    if (!back)
        return std::nullopt;
    const QPointF result = back->point(shown);
    if (!withinPointLimit(result))
        return std::nullopt;
    return result;
}

std::optional<QRectF> box(const QRectF& rect, const TrackingProjection& projection, double at,
                          bool inverse) {
    if (!usable(rect))
        return std::nullopt;
    const std::optional<Passage> way = passage(projection, at, inverse);
    if (!way)
        return std::nullopt;
    // A point affects its map only through the choice of zooms, so corners under the same zooms as
    // the centre give exactly equal maps and need no tolerance.
    const Affine m = way->at(rect.center());
    // Corners that fall under another zoom than the centre make the box unplaceable.
    for (const QPointF& corner :
         {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        if (!(way->at(corner) == m))
            return std::nullopt;
    const QRectF result = m.box(rect);
    if (!usable(result))
        return std::nullopt;
    return result;
}

std::optional<QRectF> clip(const TrackingProjection& projection, double at) {
    // The time maps are not consulted here, because the target canvas is read at the display time
    // itself.
    if (projection.geometryIdentity)
        return QRectF(0, 0, 1, 1);
    const std::optional<Plane> target = plane(projection.target, at, projection.targetPanelID);
    if (!target)
        return std::nullopt;
    return target->clip;
}

TrackingProjection projection(const TrackingCanvasState& from, const TrackingCanvasState& to,
                              const QPointF& point, double at,
                              const std::optional<QUuid>& anchorPanelID,
                              const std::optional<QUuid>& targetPanelID,
                              const std::optional<CowVector<TrackingAnchorTimeMap>>& anchorTimeMaps,
                              bool allowingExtrapolation) {
    // Time maps link two clocks, so the clocks may differ only when maps are given.
    if (!from.hasSameSource(to) || (!anchorTimeMaps && from.clockIdentity != to.clockIdentity))
        throw ProjectionError(Case::changedSource);
    if (!from.isValid() || !to.isValid() || !withinPointLimit(point) || !std::isfinite(at))
        throw ProjectionError(Case::invalid);
    // Serves only to turn the display time into an anchor time. The panels are not known yet, and
    // the flag is set to false so that make does not compare the canvases.
    const TrackingProjection provisional =
        TrackingProjection::make(from, to, std::nullopt, std::nullopt, false, anchorTimeMaps);
    const std::optional<double> anchorTime = provisional.anchorTime(at);
    if (!anchorTime)
        throw ProjectionError(Case::invalid);
    // Plane clips are in un-zoomed canvas coordinates, so the zoom is undone before looking for
    // the panel.
    const QPointF unzoomed = zoom(from, *anchorTime, point, true).point(point);

    const std::vector<Plane> anchorPlanes = planes(from, *anchorTime);
    // These point into anchorPlanes, which must stay unchanged while they are used.
    std::vector<const Plane*> candidates;
    for (const Plane& plane : anchorPlanes) {
        // A given panel id decides alone, even if the point now lies outside that panel's clip.
        // Without one the clip must hold the point, unless extrapolation is allowed and there is a
        // single plane.
        const bool matches = anchorPanelID
                                 ? plane.id == anchorPanelID
                                 : holds(plane.clip, unzoomed) ||
                                       (allowingExtrapolation && anchorPlanes.size() == 1);
        if (matches)
            candidates.push_back(&plane);
    }
    // No match and several matches are both refused, so a point in two overlapping clips needs a
    // panel id.
    if (candidates.size() != 1)
        throw ProjectionError(Case::ambiguous);
    const Plane& anchorPlane = *candidates.front();
    const std::optional<Affine> unplaced = anchorPlane.transform.inverse();
    if (!unplaced)
        throw ProjectionError(Case::ambiguous);
    const QPointF source = unplaced->point(unzoomed);

    const std::vector<Plane> targetPlanes = planes(to, at);
    if (!allowingExtrapolation && !holds(anchorPlane.sourceVisible, source))
        throw ProjectionError(Case::ambiguous);
    // Without a requested target panel, the anchor panel's id is tried, which keeps the object in
    // the same panel when both canvases have it.
    const std::optional<QUuid> wanted = targetPanelID ? targetPanelID : anchorPlane.id;
    const Plane* targetPlane = nullptr;
    // A single target plane is taken whatever its id. Otherwise a unique id match wins, then a
    // unique plane that shows the source point; with neither, the target is ambiguous.
    if (targetPlanes.size() == 1) {
        targetPlane = &targetPlanes.front();
    } else {
        // The test for a wanted id keeps an absent id from matching planes that have none.
        const auto named = [&](const Plane& p) { return wanted && p.id == wanted; };
        const auto showing = [&](const Plane& p) { return holds(p.sourceVisible, source); };
        if (std::count_if(targetPlanes.begin(), targetPlanes.end(), named) == 1)
            targetPlane = &*std::find_if(targetPlanes.begin(), targetPlanes.end(), named);
        else if (std::count_if(targetPlanes.begin(), targetPlanes.end(), showing) == 1)
            targetPlane = &*std::find_if(targetPlanes.begin(), targetPlanes.end(), showing);
    }
    if (!targetPlane)
        throw ProjectionError(Case::ambiguous);
    // The identity flag is left to make, so an item carried back to its anchor canvas and panel,
    // without time maps, becomes an identity again.
    return TrackingProjection::make(from, to, anchorPlane.id, targetPlane->id, std::nullopt,
                                    anchorTimeMaps);
}

TrackingProjection reprojected(const std::optional<SubjectBox>& anchorBox,
                               const std::optional<TrackingProjection>& stored,
                               const TrackingCanvasState& from, const TrackingCanvasState& to,
                               double at) {
    if (!from.hasSameSourceAndClock(to))
        throw ProjectionError(Case::changedSource);
    // The stored projection must end at the canvas being left, or the item was not shown there
    // through it.
    if (stored && !(stored->target == from))
        throw ProjectionError(Case::invalid);
    if (!anchorBox)
        throw ProjectionError(Case::invalid);
    const QPointF center(anchorBox->x + anchorBox->width / 2, anchorBox->y + anchorBox->height / 2);
    // A first projection starts at the current canvas, and the point must lie in a visible plane.
    if (!stored)
        return projection(from, to, center, at);
    // Later ones start again from the original anchor instead of being chained through `from`, so
    // repeated canvas changes do not pile up maps. The box is in anchor coordinates, and
    // extrapolation keeps an item that has moved out of its panel.
    return projection(stored->anchor, to, center, at, stored->anchorPanelID, stored->targetPanelID,
                      stored->anchorTimeMaps, true);
}

VideoBlurRegion projecting(const VideoBlurRegion& region, const TrackingCanvasState& from,
                           const TrackingCanvasState& to, double at) {
    // Works on a copy, so the caller's region is unchanged if the projection throws.
    VideoBlurRegion result = region;
    result.trackingProjection =
        reprojected(region.rawBox(at, false), region.trackingProjection, from, to, at);
    return result;
}

} // namespace morvane::TrackingReprojection

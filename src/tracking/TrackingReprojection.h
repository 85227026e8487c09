#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "tracking/TrackingAnchorTimeMap.h"
#include "tracking/TrackingReprojectionAffine.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>

namespace morvane {
struct TrackingCanvasState;
struct TrackingProjection;
struct VerticalReframe;
struct VideoAutoZoom;
struct VideoBlurRegion;
} // namespace morvane

// Carries tracked geometry between canvases. Points and boxes are canvas-normalised (fractions
// of the canvas width and height, origin top left); times are display times on the target
// canvas's clock. A point goes: displayed position, un-zoomed, into the source through the
// plane that shows it, into the other canvas's plane, zoomed as that canvas zooms there.
namespace morvane::TrackingReprojection {

// A position or box carried through a tracking projection may lie outside the canvas it is drawn
// on, but not without bound: finite, with |x|, |y| (and a box's positive width and height) at
// most 4096 canvas units.
bool validPoint(const ReframeSample::Center& point);
bool validBox(const SubjectBox& box);

// The map of the zoom that acts at a canvas point at a time, from the canvas before zooming to
// the canvas after it (or back with `inverse`); the identity where no zoom applies. The first
// active zoom that covers the point decides; a whole-canvas zoom covers every point.
Affine zoomTransform(std::int64_t width, std::int64_t height,
                     const CowOptional<VerticalReframe>& plan,
                     std::span<const VideoAutoZoom> autoZooms, double at, const QPointF& point,
                     bool inverse = false);
// zoomTransform with a canvas's size, plan and zooms.
Affine zoom(const TrackingCanvasState& canvas, double at, const QPointF& point,
            bool inverse = false);

// The whole map of a projection at a display time for the mapping chosen by a point: anchor to
// target, or target to anchor with `inverse`. None when a canvas lacks the plane or the time
// falls outside the time maps.
std::optional<Affine> matrix(const TrackingProjection& projection, double at, const QPointF& point,
                             bool inverse = false);

// A point carried through a projection; `reference` (the point itself when absent) selects the
// mapping. None for a point or result beyond the point limit.
std::optional<QPointF> point(const QPointF& p, const TrackingProjection& projection, double at,
                             const std::optional<QPointF>& reference = std::nullopt,
                             bool inverse = false);
// The anchor-canvas point that `point` (forward, with the anchor-canvas `reference`) carries to
// `shown`: the forward map chosen by the reference, inverted. None when that map has none, or for
// a point or result beyond the point limit.
std::optional<QPointF> pointBack(const QPointF& shown, const TrackingProjection& projection,
                                 double at, const QPointF& reference);
// A box carried through a projection; none when its corners fall under different maps (partly
// inside a zoom) or the result is not usable.
std::optional<QRectF> box(const QRectF& rect, const TrackingProjection& projection, double at,
                          bool inverse = false);
// The target panel's visible rectangle; the whole canvas for an identity projection.
std::optional<QRectF> clip(const TrackingProjection& projection, double at);

// The projection from canvas `from` to canvas `to` for an object at a point of `from` at a
// display time. Panel ids and time maps carried over from an earlier projection pin the planes
// and the clock. `allowingExtrapolation` keeps an object that left its plane's picture (and a
// single-plane canvas whatever the point). Throws ProjectionError.
TrackingProjection
projection(const TrackingCanvasState& from, const TrackingCanvasState& to, const QPointF& point,
           double at, const std::optional<QUuid>& anchorPanelID = std::nullopt,
           const std::optional<QUuid>& targetPanelID = std::nullopt,
           const std::optional<CowVector<TrackingAnchorTimeMap>>& anchorTimeMaps = std::nullopt,
           bool allowingExtrapolation = false);

// The projection that shows a tracked item, whose box at the time in its anchor canvas is
// `anchorBox` (none: the item has no tracked box there), in canvas `to` instead of `from`.
// `stored` is the item's current projection, whose target must be `from`. Throws
// ProjectionError.
TrackingProjection reprojected(const std::optional<SubjectBox>& anchorBox,
                               const std::optional<TrackingProjection>& stored,
                               const TrackingCanvasState& from, const TrackingCanvasState& to,
                               double at);

// The region with its projection re-made for canvas `to` (its measured boxes unchanged).
// Throws ProjectionError.
VideoBlurRegion projecting(const VideoBlurRegion& region, const TrackingCanvasState& from,
                           const TrackingCanvasState& to, double at);

} // namespace morvane::TrackingReprojection

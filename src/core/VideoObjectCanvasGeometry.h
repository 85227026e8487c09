#pragma once

#include "core/VideoOverlayTransform.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <array>
#include <span>

// Handle geometry shared by the on-video editing canvases of media and text overlays, in view
// points (y downwards). Corner lists run top-left, top-right, bottom-right, bottom-left, as
// `VideoOverlayTransform::projectedCorners` gives them.
namespace morvane::VideoObjectCanvasGeometry {

// `frame`, a rectangle of an output picture of `pixels`, in view points, where the whole output
// lies at `canvas`; the zero rectangle for an output without area or a null or infinite frame.
QRectF displayFrame(const QRectF& frame, QSizeF pixels, const QRectF& canvas);
// The corners of a display frame as `transform` (corner pin and rotation) projects them, in view
// points; a transform that fails its check leaves the frame's own corners.
std::array<QPointF, 4> transformedCorners(const QRectF& shown,
                                          const VideoOverlayTransform& transform);
// The transform's centre inside a display frame, in view points.
QPointF pivotPoint(const QRectF& shown, const VideoOverlayTransform& transform);

// How far the rotation handle lies beyond the top-right corner, along the diagonal.
inline constexpr double rotationHandleDistance = 22;

// The centre of the rotation handle: 22 points beyond the top-right corner (the second point)
// along the diagonal from the bottom-left one (the fourth). A diagonal shorter than 1 point counts
// as 1 long, so a collapsed outline puts the handle on its corner. Needs at least four points;
// with fewer, the first point (or the origin for none).
QPointF rotationHandle(std::span<const QPointF> corners);

// The closed outline through the points in order; empty for no points.
QPainterPath path(std::span<const QPointF> points);

// A point within a circle of diameter `size` about `center` (the edge included).
bool hit(QPointF point, QPointF center, double size = 20);

// The pixels of a canvas's input mask that take the pointer for a handle: a circle of diameter
// `size` about `center`.
QRegion circleRegion(QPointF center, double size);
// The same for a body: the inside of the outline through the points, with a band of `margin`
// points along each edge, so that strokes and rounding at the edges still take the pointer.
QRegion outlineRegion(std::span<const QPointF> corners, double margin);

} // namespace morvane::VideoObjectCanvasGeometry

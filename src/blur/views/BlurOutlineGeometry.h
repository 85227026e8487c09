#pragma once

#include "core/SubjectBox.h"

#include <QRectF>

// Where a blur region's outline lies over the preview, in the overlay's points.
namespace morvane::BlurOutlineGeometry {

// The side of the resize handle: a 9-point symbol with 6 points around it.
inline constexpr double handleSide = 21;
// How far the strokes reach out of the frame.
inline constexpr double strokeReach = 2;

// The box's rectangle on a canvas: normalised (0…1, origin top left) coordinates scaled to the
// canvas and moved to its origin.
QRectF rect(const SubjectBox& box, const QRectF& canvas);
// The rectangle the outline is drawn in: at least one point on each side, so that a box
// thinner than that stays visible, centred on `rect`.
QRectF frame(const QRectF& rect);
// The resize handle, inside the frame's bottom-right corner.
QRectF handle(const QRectF& frame);

} // namespace morvane::BlurOutlineGeometry

#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace morvane::BlurTrackingBox {

// Normalised boxes of the tracker (origin at the top left). A box's centre is its middle; the
// distance between two boxes is the distance between their centres.

// The box inside the unit square: width and height clamped into [0.005, 1], then the origin
// moved in, x into [0, 1 − width] and y into [0, 1 − height].
QRectF bounded(const QRectF& box);

double distance(const QRectF& a, const QRectF& b);

double area(const QRectF& box);

// The box of `size` whose centre is `center`.
QRectF centered(const QSizeF& size, const QPointF& center);

} // namespace morvane::BlurTrackingBox

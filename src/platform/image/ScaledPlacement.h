#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

namespace morvane::image {

// Draws `source` scaled bilinearly onto the rectangle `into` of `target` (same format, one or
// four bytes a pixel), writing only the target's pixels inside `clip`: each pixel takes the
// source's value at its centre's place in `into`, the source's edges repeating outward. Pixels
// outside `clip` stay.
void placeScaled(QImage& target, const QRectF& into, QRect clip, const QImage& source);

} // namespace morvane::image

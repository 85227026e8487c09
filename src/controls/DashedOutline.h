#pragma once

#include <QColor>
#include <QPen>
#include <QRectF>

// The dashed outlines that the on-video editing layers draw around what they let the user drag.
namespace morvane::DashedOutline {

// The rectangle an outline of `rect` is drawn in: at least one point on each side, so that a
// rectangle thinner than that stays visible, centred on `rect`.
QRectF frame(const QRectF& rect);

// A dashed pen of `lineWidth` points: `on` points drawn and `off` left out from phase 0, flat
// caps, mitred joins with a limit of 10. (Qt counts dashes in line widths; these are points.)
QPen pen(const QColor& color, double lineWidth, double on, double off);

} // namespace morvane::DashedOutline

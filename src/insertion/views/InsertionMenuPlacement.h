#pragma once

#include <QPointF>
#include <QRectF>

namespace morvane {

// Where the open insertion menu sits for a "+" at `plus` (its bounds in the surface) on a
// surface `surfaceWidth` wide: the 160 × 86 bubble is kept 8 points inside the surface, its stem
// near its right end unless the "+" is within 152 points of the left edge, and it opens below
// the "+" when the "+" is within 78 points of the top.
struct InsertionMenuPlacement {
    // How far into the bubble the stem would sit before clamping: 136 or 24.
    double offset = 24;
    // The bubble's left edge in the surface.
    double left = 8;
    // The "+" centre across the bubble (12…148).
    double stemX = 80;
    bool below = false;
    // The bubble's frame in the surface: its design point (stemX, 70), or (stemX, 16) when
    // below, lies on the "+" centre.
    QRectF frame;

    static InsertionMenuPlacement place(const QRectF& plus, double surfaceWidth);
};

} // namespace morvane

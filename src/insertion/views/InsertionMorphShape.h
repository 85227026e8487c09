#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace morvane {

// The outline that turns the round "+" of the insertion menu into the menu's bubble. Drawn in
// a design space of 160 × 86 points (y down) whose point (stemX, 70) is the centre of the "+":
// at progress 0 it is the circle of radius 16 around that point; at progress 1 it is a bar
// (0, 0)–(160, 44) with corners of radius 22, joined by a tapered stem to a ring around the "+".
// Every point moves on a straight line between the two states, so one number animates the
// whole morph. `below` mirrors the design vertically (the bubble opens under the "+").
struct InsertionMorphShape {
    static constexpr double designWidth = 160;
    static constexpr double designHeight = 86;

    // 0 closed, 1 open; clamped, and not a number counts as 0.
    double progress = 0;
    // The "+" centre across the design width; clamped to 12…148.
    double stemX = 80;
    bool below = false;

    // The outline fitted to `rect` (the design space scaled to it, mirrored when `below`).
    QPainterPath path(const QRectF& rect) const;

    // The centre of action bubble `index` (clamped to 0…2) in the design space: on the "+" at
    // progress 0, at x = 32, 80 or 128 on the bar's middle line (y 22, or 64 when `below`) at 1.
    // `stemX` is not clamped here.
    static QPointF actionCenter(int index, double progress, double stemX, bool below);
};

} // namespace morvane

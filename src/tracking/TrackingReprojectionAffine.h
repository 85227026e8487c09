#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

namespace morvane::TrackingReprojection {

// A plane projective map with eight parameters, the one geometry of every canvas-to-canvas
// mapping (panel placements, zooms, tilts and their compositions). A point (x, y) goes to
// ((xScale·x + xFromY·y + xOffset) / w, (yFromX·x + yScale·y + yOffset) / w) with
// w = perspectiveX·x + perspectiveY·y + 1. A map without shear or perspective terms is simple:
// every operation then takes a scale-and-offset path without the 3 × 3 matrix.
struct Affine {
    double xScale = 1;
    double yScale = 1;
    double xOffset = 0;
    double yOffset = 0;
    double xFromY = 0;
    double yFromX = 0;
    double perspectiveX = 0;
    double perspectiveY = 0;

    bool operator==(const Affine&) const = default;

    bool isSimple() const {
        return xFromY == 0 && yFromX == 0 && perspectiveX == 0 && perspectiveY == 0;
    }
    // The 3 × 3 matrix in row order; the last entry is 1.
    std::array<double, 9> coefficients() const;
    // From nine numbers in row order, each of the first eight divided by the ninth (a ninth of 0
    // gives non-finite fields, which the later checks reject).
    static Affine from(const std::array<double, 9>& m);

    // A divisor of 0 is not guarded: the result may be non-finite and callers check it.
    QPointF point(const QPointF& p) const;
    // None when the map is too close to singular.
    std::optional<Affine> inverse() const;
    // This map first, then `next`.
    Affine followed(const Affine& next) const;
    // The bounding box of the image of a rectangle; the null rectangle (0, 0, 0, 0) when a
    // mapped corner is not finite.
    QRectF box(const QRectF& rect) const;
};

// Not empty, not infinite, with finite origin and size and both sides greater than 0.
bool usable(const QRectF& rect);

// Minimum edges inclusive, maximum edges exclusive: an empty rectangle holds nothing.
bool holds(const QRectF& rect, const QPointF& point);

} // namespace morvane::TrackingReprojection

#pragma once

#include "platform/Json.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace morvane {

// A corner pin followed by a rotation, carried by media and text overlays on top of their
// placement. Unit coordinates span the overlay's own rectangle from (0, 0) at the top left to
// (1, 1) at the bottom right, y downwards; local pixel coordinates are the same scaled by the
// size the caller passes (pixels when rendering, view points on the canvas). Preview, canvas
// hit-testing and export all project through these functions so that they agree.
struct VideoOverlayTransform {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    double pivotX = 0.5;
    double pivotY = 0.5;
    // Positive turns clockwise on screen (y downwards).
    double rotationDegrees = 0;
    // Pinned corners in unit coordinates: top-left, top-right, bottom-right, bottom-left.
    std::optional<std::vector<Point>> corners;

    // The untransformed rectangle in corner order: the neutral value of `corners`.
    static const std::vector<Point>& unitCorners();

    bool operator==(const VideoOverlayTransform&) const = default;

    // The transform changes nothing (the pivot does not matter then).
    bool isIdentity() const;
    // Pivot inside the rectangle, rotation within ±180, and corners (when present) four points
    // within −1…2 forming a strictly convex quadrilateral turning like `unitCorners`.
    bool isValid() const;

    // The projections below expect `corners` absent or four points: check isValid first on any
    // transform that did not come from a validated document.
    QPointF projectedPoint(QPointF unitPoint, QSizeF size) const;
    std::array<QPointF, 4> projectedCorners(QSizeF size) const;
    // A rectangle centred on the overlay's centre, grown by whole units on each side, holding
    // the whole transformed overlay with at least 2 units of margin.
    QRectF symmetricBounds(QSizeF size) const;
    // Numerical inverse of projectedPoint (Newton's method); returns the last estimate when it
    // cannot converge.
    QPointF unprojectedPoint(QPointF localPoint, QSizeF size) const;

    // Folds an angle in degrees into −180…180 (both ends possible).
    static double normalizedAngle(double degrees);
};

// Consistent with ==: positive and negative zero hash alike.
std::size_t qHash(const VideoOverlayTransform& transform, std::size_t seed = 0);

void to_json(Json& j, const VideoOverlayTransform::Point& point);
void from_json(const Json& j, VideoOverlayTransform::Point& point);
void to_json(Json& j, const VideoOverlayTransform& transform);
void from_json(const Json& j, VideoOverlayTransform& transform);

} // namespace morvane

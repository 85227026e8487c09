#pragma once

#include "tracking/TrackingReprojectionAffine.h"

#include <QRectF>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

struct TrackingCanvasState;
struct VerticalReframe;

namespace TrackingReprojection {

// One view through which a canvas shows the source at a time: the whole frame, the tracking
// crop, one of the two halves or one smart panel. Zooms are not part of it.
struct Plane {
    // The panel id (a smart panel's, or one of the two fixed ids of the halves); absent for a
    // canvas with a single view.
    std::optional<QUuid> id;
    // Source-normalised to canvas-normalised coordinates; always scale and offset only.
    Affine transform;
    // Source-normalised: the part of the source the plane shows (may be empty).
    QRectF sourceVisible;
    // Canvas-normalised: the part of the canvas the plane occupies.
    QRectF clip;
    bool operator==(const Plane&) const = default;
};

// The planes of a canvas at a time, in drawing order. A view whose rectangles are not usable,
// or whose map cannot be inverted, is left out; a canvas without any gives an empty list.
std::vector<Plane> planes(const TrackingCanvasState& canvas, double at);
// The first of those planes whose id is `id` (an absent id asks for a plane without one),
// worked out alone and without a list: none when the canvas has no such plane then.
std::optional<Plane> plane(const TrackingCanvasState& canvas, double at,
                           const std::optional<QUuid>& id);

// The plan in force at a time, as VerticalReframe::resolved gives it but without a copy: the
// plan itself, or the plan of the montage slice that holds the time (recursively); null where
// no slice with a plan holds it.
const VerticalReframe* planAt(const VerticalReframe& plan, double at);

} // namespace TrackingReprojection

} // namespace morvane

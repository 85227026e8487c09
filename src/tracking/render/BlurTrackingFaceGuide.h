#pragma once

#include "platform/vision/PersonDetector.h"
#include "tracking/render/BlurTrackingAppearance.h"
#include "tracking/render/BlurTrackingPlane.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace morvane {

// Follows the one face inside the user's selection with a face detector: the selection keeps
// its offset from the face while the face is found again, near where it was, of a like size
// and look, and not on another face seen before. Boxes are normalised, origin at the top left.
struct BlurTrackingFaceGuide {
    // The face accepted last, on the frame where it was accepted.
    QRectF face;
    // Selection centre minus face centre, fixed when the guide is made.
    QPointF offset;
    BlurTrackingAppearance appearance;
    // Every face found on that frame.
    std::vector<QRectF> visibleFaces;

    // Faces below this detector confidence are not faces. Measured (bench/TrackingGatesBench)
    // with OpenCV's face finder on the 270 frames of the animated recording of Debian's opencv-doc
    // (Megamind.avi, one face, 720 × 528): it gives 191 boxes at least 0.18 of the width (the face)
    // and 18 smaller ones (mostly strays). From 0.6 on it keeps 165 of the faces and 3 of the small
    // boxes; at 0.5, 168 and 4; at 0.3, 178 and 7; at 0.7, 161 and 3. Below 0.6 strays come in
    // faster than faces, above it faces go without strays going.
    static constexpr double faceConfidence = 0.6;

    // The faces of `frame` the detector is sure of, in its order. The detector's errors pass
    // through.
    static std::vector<QRectF> faces(vision::PersonDetector& detector, const QImage& frame);

    // The guide of the one face inside `selection`: none unless exactly one face lies (90 %)
    // inside it, covers 12 % of its area and 35 % of its width and height, and is not flat on
    // `plane`. The detector's errors pass through.
    static std::optional<BlurTrackingFaceGuide> make(vision::PersonDetector& detector,
                                                     const QImage& frame,
                                                     const BlurTrackingPlane& plane,
                                                     const QRectF& selection);

    // The selection box (of `size`, not kept inside the frame) re-centred on the face found on
    // `frame`, `elapsed` seconds after the last accepted one, and the guide moved on to it; none,
    // with the guide unchanged, when the face is not found. The detector's errors pass
    // through.
    std::optional<QRectF> locate(vision::PersonDetector& detector, const QImage& frame,
                                 const BlurTrackingPlane& plane, const QSizeF& size,
                                 double elapsed);
};

} // namespace morvane

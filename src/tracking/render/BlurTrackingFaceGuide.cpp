/*
 * Ties a selection to the one face in it and carries the selection along with that face. `make`
 * picks the face, gives up when several qualify, and stores its box, its template and the offset
 * to the selection's centre. `locate` filters a fresh detection by size and distance, then by
 * rival faces, and samples a template only for the one candidate left. An accepted face replaces
 * the stored one, so the next search starts from it, while the offset stays as made.
 */
#include "tracking/render/BlurTrackingFaceGuide.h"

#include "tracking/render/BlurTrackingBox.h"

#include <algorithm>

namespace morvane {
namespace {

// A face of the selection lies this much inside it and covers these parts of it.
constexpr double insideFraction = 0.9;
constexpr double leastAreaFraction = 0.12;
constexpr double leastSideFraction = 0.35;
// A face found again keeps its size within these ratios and its look above this correlation.
constexpr double leastSizeRatio = 0.5;
constexpr double mostSizeRatio = 1.8;
constexpr double leastCorrelation = 0.45;
// The face moves at most this far in 1/30 s, and never farther than `longestMove`.
constexpr double movePerInterval = 0.08;
constexpr double longestMove = 0.22;

// In a selection of 0.4 × 0.4, a face of 0.13 × 0.2 covers enough area (0.026 against 0.0192) but
// is refused for its width, which must reach 0.14.
bool qualifies(const QRectF& face, const QRectF& selection) {
    const QRectF common = face.intersected(selection);
    return !common.isNull() &&
           BlurTrackingBox::area(common) >= insideFraction * BlurTrackingBox::area(face) &&
           BlurTrackingBox::area(face) >= leastAreaFraction * BlurTrackingBox::area(selection) &&
           face.width() >= leastSideFraction * selection.width() &&
           face.height() >= leastSideFraction * selection.height();
}

// The ratios are taken against the last accepted face, so a slow change of size can add up past
// them over many frames.
bool ofLikeSize(const QRectF& face, const QRectF& before) {
    const double width = face.width() / before.width();
    const double height = face.height() / before.height();
    return width >= leastSizeRatio && width <= mostSizeRatio && height >= leastSizeRatio &&
           height <= mostSizeRatio;
}

double halfSide(const QRectF& box) {
    return 0.5 * std::min(box.width(), box.height());
}

} // namespace

std::vector<QRectF> BlurTrackingFaceGuide::faces(vision::PersonDetector& detector,
                                                 const QImage& frame) {
    std::vector<QRectF> result;
    for (const auto& face : detector.detect(frame, {}).faces)
        if (face.confidence >= faceConfidence)
            result.push_back(face.rect);
    return result;
}

std::optional<BlurTrackingFaceGuide> BlurTrackingFaceGuide::make(vision::PersonDetector& detector,
                                                                 const QImage& frame,
                                                                 const BlurTrackingPlane& plane,
                                                                 const QRectF& selection) {
    const std::vector<QRectF> found = faces(detector, frame);
    std::optional<QRectF> face;
    for (const QRectF& candidate : found) {
        if (!qualifies(candidate, selection))
            continue;
        // A second qualifying face makes the choice ambiguous, so there is no guide rather than
        // one on the first face.
        if (face)
            return std::nullopt;
        face = candidate;
    }
    if (!face)
        return std::nullopt;
    BlurTrackingAppearance appearance(plane, *face);
    if (appearance.isFlat())
        return std::nullopt;
    return BlurTrackingFaceGuide{*face, selection.center() - face->center(), std::move(appearance),
                                 found};
}

std::optional<QRectF> BlurTrackingFaceGuide::locate(vision::PersonDetector& detector,
                                                    const QImage& frame,
                                                    const BlurTrackingPlane& plane,
                                                    const QSizeF& size, double elapsed) {
    const std::vector<QRectF> found = faces(detector, frame);
    const double intervals = elapsed * 30;
    // The reach grows with the time since the last accepted face: 1/15 s allows 0.16, while 0.1 s
    // would give 0.24 and is held to 0.22.
    const double maxMove =
        intervals >= 1 ? std::min(intervals * movePerInterval, longestMove) : movePerInterval;
    std::optional<QRectF> candidate;
    for (const QRectF& other : found) {
        if (!ofLikeSize(other, face) || BlurTrackingBox::distance(other, face) > maxMove)
            continue;
        if (candidate)
            return std::nullopt;
        candidate = other;
    }
    if (!candidate)
        return std::nullopt;
    // A jump of half a face or more onto a face that stood elsewhere before goes to that other
    // face.
    if (BlurTrackingBox::distance(*candidate, face) >= halfSide(face) &&
        std::any_of(visibleFaces.begin(), visibleFaces.end(), [&](const QRectF& seen) {
            // The followed face is in `visibleFaces` too; its distance of 0 keeps it from counting
            // as a rival. With 0.1-wide square faces, one followed at x 0.50 and another seen at
            // 0.56, a candidate at 0.57 is refused.
            return BlurTrackingBox::distance(seen, face) >= halfSide(face) &&
                   BlurTrackingBox::distance(*candidate, seen) < halfSide(*candidate);
        }))
        return std::nullopt;
    BlurTrackingAppearance look(plane, *candidate);
    if (appearance.correlation(look) < leastCorrelation)
        return std::nullopt;
    // The guide changes only after the last check, so a miss leaves face, template and seen faces
    // belonging to the same earlier frame.
    face = *candidate;
    appearance = std::move(look);
    visibleFaces = found;
    return BlurTrackingBox::centered(size, candidate->center() + offset);
}

} // namespace morvane

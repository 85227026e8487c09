#pragma once

#include "platform/vision/SceneVision.h"

namespace morvane::vision {

// The scene vision on OpenCV. Rectangles: Canny edges, their contours simplified to polygons,
// convex quadrilaterals kept; the confidence is the contour's area over that of its smallest
// enclosing rotated rectangle. Signature: an area-averaging shrink. Appearance: an HSV colour
// histogram of 16 × 4 × 4 bins beside the HOG descriptor of the crop resized to 64 × 128,
// each L2-normalised, together scaled to unit length; the distance is the Euclidean one ÷ √2.
class OpenCvSceneVision : public SceneVision {
public:
    std::vector<Quad> rectangles(const QImage& picture, double minimumSize,
                                 double minimumConfidence, double minimumAspect, int maximumCount,
                                 double angleTolerance) const override;
    std::vector<std::uint8_t> signature(const QImage& picture) const override;
    std::optional<Appearance> appearance(const QImage& picture, const QRect& crop) const override;
    std::optional<double> distance(const Appearance& a, const Appearance& b) const override;
};

} // namespace morvane::vision

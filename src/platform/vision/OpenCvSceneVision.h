#pragma once

#include "platform/vision/SceneVision.h"

namespace morvane::vision {

// The scene vision on OpenCV. Rectangles: Canny edges, their contours simplified to polygons,
// convex quadrilaterals kept; the confidence is the contour's area over that of its smallest
// enclosing rotated rectangle. Signature: an area-averaging shrink. Appearance: what tells one
// walker from another is mostly the colour of their clothes above and below the waist, so the
// crop, shrunk to 32 × 64, gives for its upper and its lower half (the middle columns, where
// the person stands) a histogram of chromaticity (r and g of r + g + b, 8 × 8 bins, the same
// under brighter or dimmer light) and one of brightness (8 bins); the HOG descriptor of the crop
// at 64 × 128 adds its outline. The distance is the mean Hellinger distance of the two halves'
// histograms, with the HOG vectors' Euclidean distance ÷ 2 weighed in at `shapeWeight`.
// Measured on 87 walkers of a street recording (frames 640 pixels long): the same walker a
// second later lies at 0.09…0.30, other walkers of the same frame from 0.24 on, and the
// nearest other walker at least 0.04 beyond the same one.
class OpenCvSceneVision : public SceneVision {
public:
    std::vector<Quad> rectangles(const QImage& picture, double minimumSize,
                                 double minimumConfidence, double minimumAspect, int maximumCount,
                                 double angleTolerance) const override;
    std::vector<std::uint8_t> signature(const QImage& picture) const override;
    std::optional<Appearance> appearance(const QImage& picture, const QRect& crop) const override;
    std::optional<double> distance(const Appearance& a, const Appearance& b) const override;

    static constexpr int colourWidth = 32;
    static constexpr int colourHeight = 64;
    // Columns left out on either side, and the rows of the two halves: the head's top and the
    // feet are left out.
    static constexpr int innerLeft = 6;
    static constexpr int upperTop = 6;
    static constexpr int halvesSplit = 30;
    static constexpr int lowerBottom = 60;
    static constexpr int chromaBins = 8;
    static constexpr int levelBins = 8;
    static constexpr int halfSize = chromaBins * chromaBins + levelBins;
    static constexpr double shapeWeight = 0.15;
};

} // namespace morvane::vision

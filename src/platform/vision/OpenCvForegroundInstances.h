#pragma once

#include "platform/vision/ForegroundInstances.h"

namespace morvane::vision {

// The foreground finder on OpenCV's GrabCut. It looks at the hint's polygon (else its box) grown
// by a margin (a tenth of its longer side, 6…64 pixels) within the picture, shrunk to at most
// 256 pixels a side (the masks made of it are no larger). A polygon is seeded as probable
// foreground in probable background, with the margin as sure background; a box as probable
// foreground inside a sure background margin (an area without a margin keeps a one-pixel ring as
// background). After 4 iterations the instances are the 8-connected parts of the foreground,
// labelled 1…255 from the largest down; parts under 0.5 % of the area are dropped. Soft masks are
// the chosen parts refined by a guided filter of radius 8 and epsilon 0.01 on the shrunk picture:
// an edge a few pixels soft, which changes less from frame to frame than one that follows the
// picture to the pixel.
class OpenCvForegroundInstances : public ForegroundInstances {
public:
    static constexpr int largestSide = 256;
    static constexpr int iterations = 4;
    static constexpr double smallestPart = 0.005;
    static constexpr int filterRadius = 8;
    static constexpr double filterEpsilon = 1e-2;

    // Throws cv::Exception when OpenCV fails.
    std::optional<Observation> observe(const QImage& picture, const Hint& hint,
                                       const CancellationTokenPtr& token) override;
    SoftMask softMask(const Observation& observation, const std::vector<int>& chosen) override;
};

} // namespace morvane::vision

/*
 * Turns a frame of any size into the small grey plane that templates are sampled on.
 */
#include "tracking/render/BlurTrackingPlane.h"

#include "platform/image/LumaPlane.h"

#include <algorithm>

namespace morvane {

BlurTrackingPlane BlurTrackingPlane::of(const QImage& frame) {
    const int frameWidth = std::max(frame.width(), 0);
    const int frameHeight = std::max(frame.height(), 0);
    // An empty frame divides by 1 and ends as 1 × 1; 1920 × 1080 gives 0.25, hence 480 × 270.
    const double scale =
        std::min(double(longestSide) / std::max({frameWidth, frameHeight, 1}), 1.0);
    BlurTrackingPlane plane;
    plane.width = std::max(1, int(frameWidth * scale));
    plane.height = std::max(1, int(frameHeight * scale));
    plane.pixels = image::lumaPlane(frame, QSize(plane.width, plane.height));
    return plane;
}

} // namespace morvane

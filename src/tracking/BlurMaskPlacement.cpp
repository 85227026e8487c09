/*
 * Places a grey mask in a frame by turning the clipped rectangle into whole pixels and leaving the
 * scaling to placeScaled. Images of another format or a clip that is not finite leave the target
 * untouched.
 */
#include "tracking/BlurMaskPlacement.h"

#include "platform/image/ScaledPlacement.h"

#include <algorithm>
#include <cmath>

namespace morvane::BlurMaskPlacement {

void draw(QImage& target, const QRectF& unclipped, const QRectF& clipped, const QImage& mask) {
    if (target.format() != QImage::Format_Grayscale8 || mask.format() != QImage::Format_Grayscale8)
        return;
    if (!std::isfinite(clipped.left()) || !std::isfinite(clipped.top()) ||
        !std::isfinite(clipped.right()) || !std::isfinite(clipped.bottom()))
        return;
    // The clipped rectangle holds whole pixels; rounding keeps it from losing one to a
    // representation error.
    const auto pixel = [](double value) {
        // Clamping first keeps the rounded value within the range of int.
        return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
    };
    // QRect's corner points are inclusive, hence the −1: edges 10 and 20 cover pixels 10 to 19.
    const QRect clip(QPoint(pixel(clipped.left()), pixel(clipped.top())),
                     QPoint(pixel(clipped.right()) - 1, pixel(clipped.bottom()) - 1));
    image::placeScaled(target, unclipped, clip, mask);
}

} // namespace morvane::BlurMaskPlacement

/*
 * Resamples a soft mask by walking the output cells and looking each one up in the mask, without
 * blending, so enlarging repeats values and shrinking skips some.
 */
#include "platform/vision/ForegroundInstances.h"

#include <algorithm>
#include <cmath>

namespace morvane::vision {

std::vector<std::uint8_t> maskBytes(const ForegroundInstances::SoftMask& mask, const QRectF& area,
                                    const QRectF& box, int width, int height) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height), 0);
    // The size check keeps the index into `values` within bounds; an empty area would leave no
    // sides to divide by.
    if (mask.width < 1 || mask.height < 1 || area.isEmpty() ||
        mask.values.size() != std::size_t(mask.width) * std::size_t(mask.height))
        return bytes;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const QPointF centre(box.x() + (column + 0.5) * box.width() / width,
                                 box.y() + (row + 0.5) * box.height() / height);
            if (!area.contains(centre))
                continue;
            // `contains` accepts the area's right edge, where the quotient equals `mask.width`;
            // the clamp takes that to the last column.
            const int x = std::clamp(int((centre.x() - area.x()) * mask.width / area.width()), 0,
                                     mask.width - 1);
            const int y = std::clamp(int((centre.y() - area.y()) * mask.height / area.height()), 0,
                                     mask.height - 1);
            const float value =
                mask.values[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)];
            // Infinities stay 0 too; finite values beyond 0…1 are clamped, and 0.5 gives 127.5,
            // rounded to 128.
            if (std::isfinite(value))
                bytes[std::size_t(row) * std::size_t(width) + std::size_t(column)] =
                    std::uint8_t(std::clamp(std::lround(double(value) * 255.0), 0L, 255L));
        }
    return bytes;
}

} // namespace morvane::vision

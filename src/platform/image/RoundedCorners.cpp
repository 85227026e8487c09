/*
 * Computes an antialiased coverage mask for a rounded rectangle and multiplies pictures by such a
 * mask. The mask starts out fully covered and only pixels in the corner squares are recomputed, so
 * a large area costs little more than its fill. The mask may cover just a part of the rectangle,
 * which is why positions are worked out in the rectangle's coordinates and shifted by the area's
 * origin when stored.
 */
#include "platform/image/RoundedCorners.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::image {

QImage roundedCornerMask(QSize size, double radius, QRect area) {
    QImage mask(area.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return mask;
    mask.fill(255);
    if (!std::isfinite(radius) || !(radius > 0) || size.isEmpty())
        return mask;
    const double r = std::min(radius, std::min(size.width(), size.height()) / 2.0);
    const double w = size.width();
    const double h = size.height();
    const int reach = int(std::ceil(r));
    // Only the corner squares differ from 255: each row of them touches its two ends.
    const int left = area.left();
    const int right = left + area.width();
    // The right range starts no earlier than `reach`, so corners that meet share no column: width
    // 5 and radius 2.5 give 0 to 2 and 3 to 4.
    const int ends[2][2] = {{std::max(left, 0), std::min(right, reach)},
                            {std::max(left, std::max(size.width() - reach, reach)), right}};
    for (int y = 0; y < area.height(); ++y) {
        const double cy = area.top() + y + 0.5;
        // How far the pixel's centre lies beyond the arc centres; 0 in the straight part between
        // the corners.
        const double dy = std::max({r - cy, cy - (h - r), 0.0});
        if (dy <= 0)
            continue;
        std::uint8_t* row = mask.scanLine(y);
        for (const auto& range : ends) {
            for (int x = range[0]; x < range[1]; ++x) {
                const double cx = x + 0.5;
                const double dx = std::max({r - cx, cx - (w - r), 0.0});
                if (dx <= 0)
                    continue;
                // With radius 10, pixel (2, 3) has dx 7.5, dy 6.5 and distance 9.925, so c is
                // 0.575 and the byte 147.
                const double c = std::clamp(r + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
                row[x - left] = std::uint8_t(std::lround(c * 255));
            }
        }
    }
    return mask;
}

void applyCoverage(QImage& image, const QImage& mask) {
    if (image.size() != mask.size() || image.depth() != 32 ||
        mask.format() != QImage::Format_Grayscale8)
        return;
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* coverage = mask.constScanLine(y);
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned c = coverage[x];
            if (c == 255)
                continue;
            std::uint8_t* pixel = row + 4 * x;
            // Adding 127 rounds the division to nearest: 200 at coverage 128 becomes 100.
            for (int i = 0; i < 4; ++i)
                pixel[i] = std::uint8_t((pixel[i] * c + 127) / 255);
        }
    }
}

} // namespace morvane::image

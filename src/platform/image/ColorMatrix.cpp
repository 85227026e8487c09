/*
 * Mixes the colour channels in place through nine tables of rounded products, built once per call,
 * so that the pixel loop only looks up, adds and clamps integers.
 */
#include "platform/image/ColorMatrix.h"

#include "platform/image/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::image {

void colorMatrix(QImage& image, QRect area, const ColorMatrix3& matrix) {
    if (!isFourByteImage(image))
        return;
    area &= image.rect();
    if (area.isEmpty())
        return;
    // products[row · 3 + column][v] = round(v · m).
    static_assert(sizeof(int) >= 4);
    std::array<std::array<int, 256>, 9> products;
    for (std::size_t k = 0; k < 9; ++k) {
        // A NaN or infinite factor counts as 0, as lrint has no usable result for it.
        const double factor = std::isfinite(matrix[k]) ? matrix[k] : 0;
        for (int value = 0; value < 256; ++value)
            products[k][static_cast<std::size_t>(value)] =
                static_cast<int>(std::lrint(value * factor));
    }
    const ChannelOrder order = channelOrder(image);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::uint8_t* pixel = image.scanLine(y) + area.left() * 4;
        for (int x = 0; x < area.width(); ++x, pixel += 4) {
            // The three inputs are read before any byte is written, since each output needs the
            // original values.
            const std::size_t r = pixel[order.red];
            const std::size_t g = pixel[order.green];
            const std::size_t b = pixel[order.blue];
            // Factors 0.5, 0.5, 0 with R = 255 and G = 3 give 128 + 2 = 130, though the exact sum
            // is 129.
            const int red = products[0][r] + products[1][g] + products[2][b];
            const int green = products[3][r] + products[4][g] + products[5][b];
            const int blue = products[6][r] + products[7][g] + products[8][b];
            pixel[order.red] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
            pixel[order.green] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
            pixel[order.blue] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
        }
    }
}

} // namespace morvane::image

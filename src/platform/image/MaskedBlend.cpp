/*
 * Mixes one four-byte picture into another with integer weights from 0 to 65536. maskedBlend()
 * checks the formats, clips the placed rectangle to the target, turns opacity and mask into
 * weights and mixes all four bytes alike, alpha included. Input that fails a check leaves the
 * target as it was.
 */
#include "platform/image/MaskedBlend.h"

#include "platform/image/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvane::image {
namespace {

// a + (b − a) · weight ÷ 65536, rounded half up.
inline std::uint8_t mixed(int a, int b, int weight) {
    // From 100 towards 200 at weight 32768: (3276800 + 32768) >> 16 is 50, giving 150. The largest
    // product, 255 · 65536, fits an int.
    return static_cast<std::uint8_t>(a + (((b - a) * weight + 32768) >> 16));
}

} // namespace

void maskedBlend(QImage& target, QPoint at, const QImage& over, const QImage* mask,
                 double opacity) {
    if (!isFourByteImage(target) || !isFourByteImage(over) || target.format() != over.format())
        return;
    if (mask && (mask->format() != QImage::Format_Grayscale8 || mask->size() != over.size()))
        return;
    if (std::isnan(opacity) || !(opacity > 0))
        return;
    opacity = std::min(opacity, 1.0);
    // `at` may be negative: with x = −3 the target is written from column 0 and `over` read from
    // column 3.
    const QRect placed = QRect(at, over.size()) & target.rect();
    if (placed.isEmpty())
        return;
    const int full = static_cast<int>(std::lround(opacity * 65536));
    // The weight of each mask value.
    int weights[256];
    // At opacity 0.5 a mask value of 128 weighs 16448. At opacity 1 a value of 255 weighs exactly
    // 65536, which the loop below relies on to copy the pixel.
    for (int value = 0; value < 256; ++value)
        weights[value] = static_cast<int>(std::lround(opacity * value * 65536.0 / 255.0));
    const int width = placed.width();
    for (int y = placed.top(); y <= placed.bottom(); ++y) {
        std::uint8_t* out = target.scanLine(y) + placed.left() * 4;
        const std::uint8_t* in = over.constScanLine(y - at.y()) + (placed.left() - at.x()) * 4;
        const std::uint8_t* masked =
            mask ? mask->constScanLine(y - at.y()) + (placed.left() - at.x()) : nullptr;
        if (!masked && full == 65536) {
            std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x, out += 4, in += 4) {
            const int weight = masked ? weights[masked[x]] : full;
            if (weight == 0)
                continue;
            if (weight == 65536) {
                std::memcpy(out, in, 4);
                continue;
            }
            out[0] = mixed(out[0], in[0], weight);
            out[1] = mixed(out[1], in[1], weight);
            out[2] = mixed(out[2], in[2], weight);
            out[3] = mixed(out[3], in[3], weight);
        }
    }
}

void dissolve(QImage& target, QPoint at, const QImage& over, double opacity) {
    maskedBlend(target, at, over, nullptr, opacity);
}

} // namespace morvane::image

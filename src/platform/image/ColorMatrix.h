#pragma once

#include <QImage>
#include <QRect>

#include <array>

namespace morvane::image {

// Row-major 3 × 3 factors: output red = m[0]·R + m[1]·G + m[2]·B, green from m[3…5], blue from
// m[6…8].
using ColorMatrix3 = std::array<double, 9>;

// Mixes the red, green and blue bytes of `image` (a four-byte picture) inside `area` through
// the matrix, clamped to 0…255; alpha stays. The arithmetic is ffmpeg's colorchannelmixer on
// 8-bit pictures: each product v·m rounded to the nearest integer on its own, the three summed
// and clamped.
void colorMatrix(QImage& image, QRect area, const ColorMatrix3& matrix);

} // namespace morvane::image

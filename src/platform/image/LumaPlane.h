#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace morvane::image {

// The picture's luma (OpenCV's grey of red, green and blue) resized bilinearly to `size`: one
// byte a pixel, rows from the top, `size.width()` bytes a row. A picture that cannot be read
// (null, or in a format that cannot be converted) gives the size all black. `size` must be at
// least 1 × 1.
std::vector<std::uint8_t> lumaPlane(const QImage& picture, QSize size);

} // namespace morvane::image

#pragma once

#include <QImage>

namespace morvane::image {

// The grey picture (Grayscale8) dilated with a square of (2·radius + 1)² pixels: each pixel takes
// the largest value around it; outside the picture counts as nothing. A radius below 1, or a
// picture of another format, gives the picture unchanged.
QImage dilated(const QImage& grey, int radius);

} // namespace morvane::image

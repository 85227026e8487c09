#pragma once

#include <QImage>

#include <vector>

namespace morvane::image {

// The edge-preserving guided filter (He, Sun and Tang) of a 0…1 map steered by a picture: the
// map's values follow the picture's edges within `radius` pixels, and `epsilon` (on the
// picture's 0…1 intensity scale) sets how strong an edge must be to be kept. `guide` is a
// four-byte picture (PixelFormat.h) or 8-bit grey; `values` holds one value per guide pixel, row
// by row from the top left. Returns the filtered values clamped to 0…1; an empty list when the
// sizes disagree or the guide is null.
std::vector<float> guidedFilter(const QImage& guide, const std::vector<float>& values, int radius,
                                double epsilon);

} // namespace morvane::image

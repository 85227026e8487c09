#pragma once

#include <QImage>
#include <QPointF>

#include <array>

namespace morvane::image {

// `source` moved by the perspective that takes its corners (0, 0), (W, 0), (0, H) and (W, H)
// to `corners` (in that order, pixels, top-left origin), sampled bilinearly, on a picture of
// the same size and format. Pixels that the moved picture does not cover are opaque black
// when `opaque`, else transparent. `source` is a four-byte picture (PixelFormat.h); a null
// image for a null source or corners that give no perspective.
QImage perspectiveWarp(const QImage& source, const std::array<QPointF, 4>& corners, bool opaque);

} // namespace morvane::image

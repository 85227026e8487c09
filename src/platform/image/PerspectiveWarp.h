#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>

#include <array>

namespace morvane::image {

// The projective warp that takes the corners of `source` (a four-byte picture; pixel edges
// (0, 0), (w, 0), (w, h), (0, h), in the order top-left, top-right, bottom-right, bottom-left) to
// `corners`, given in pixels of a new picture of `size`, sampled bilinearly. Everything outside
// the warped quadrilateral is opaque black when `opaque`, else transparent. The corner mapping
// is that of ffmpeg's `perspective` filter in destination sense. Premultiplied pictures
// interpolate their edges correctly. A null source, an empty size or corners without a
// projective map give a null image.
QImage perspectiveWarp(const QImage& source, const std::array<QPointF, 4>& corners, QSize size,
                       bool opaque = false);

} // namespace morvane::image

#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

namespace morvane::image {

// The window of `size` at `offset` (top-left origin) of `source` enlarged by (scaleX, scaleY):
// what scaling the whole picture bicubically and then cutting that window gives, computed for
// the window's pixels only. Pixel centres map onto pixel centres, as in a resize, and the
// picture's edges repeat outward. `source` is a four-byte picture (PixelFormat.h); the result
// has its format. A null image for a null source, an empty window or scales that are not
// positive numbers.
QImage scaledWindow(const QImage& source, double scaleX, double scaleY, QPoint offset, QSize size);

} // namespace morvane::image

#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace morvane::image {

// The part `part` of `source` scaled to `size` by libswscale with its bilinear filter, each
// channel on its own as ffmpeg's `scale=W:H:flags=bilinear` scales a plane: a reduction widens
// the filter, so that each pixel averages the whole area of the picture it stands for (a plain
// bilinear transform samples four pixels whatever the reduction, and aliases detail below half
// size). `source` is a four-byte picture (PixelFormat.h) that is premultiplied or opaque: its
// colours and alpha are scaled alike, and an opaque one stays opaque. The result is the
// premultiplied format of the source's byte order (RGBA8888 or ARGB32), with its colour space.
// The part of the same size is copied as it is; an enlargement on both sides, where the filter
// interpolates between the nearest pixels, is interpolated so by Qt's bilinear transform,
// several times faster (its pixels differ from ffmpeg's by roundings). A null image for a null
// source, a part not inside the picture, an empty size or one beyond libswscale's limits.
QImage bilinearScaled(const QImage& source, QRect part, QSize size);
// The whole picture scaled.
QImage bilinearScaled(const QImage& source, QSize size);

} // namespace morvane::image

#pragma once

#include <QImage>

namespace morvane::image {

// The pictures the colour operations of this folder take: four bytes a pixel with alpha in the
// last byte (RGBA8888, RGBX8888 and their premultiplied form; ARGB32, RGB32 and premultiplied
// ARGB32 on a little-endian machine). Grey masks are Grayscale8.
bool isFourByteImage(const QImage& image);

// The byte offsets of red, green and blue in a pixel of a four-byte picture.
struct ChannelOrder {
    int red = 0;
    int green = 1;
    int blue = 2;
};
ChannelOrder channelOrder(const QImage& image);

// The picture in a four-byte format: itself when it already is one, else converted to
// RGBA8888.
QImage fourByteImage(QImage image);

// A frame (video frames are opaque) in a four-byte format that drawing changes in place: opaque
// RGBA8888 and RGBX8888 bytes are the same premultiplied, so they are only relabelled as
// premultiplied RGBA8888; premultiplied ARGB32, premultiplied RGBA8888 and RGB32 stay; anything
// else is converted to premultiplied RGBA8888.
QImage paintable(QImage frame);
// A frame made by paintable() back in its original `format`.
QImage restored(QImage drawn, QImage::Format format);

// Qt resamples and blends pictures in its word order (the ARGB32 formats) several times faster
// than in byte order (RGBA8888). Both treat the colour channels alike, so a picture can be drawn
// under the label that names its red and blue bytes the other way round, into a picture
// labelled the same way, and the result labelled back: the same bytes, on Qt's fast paths.
// The format that names the bytes so: RGBA8888 and ARGB32, RGBX8888 and RGB32, premultiplied
// RGBA8888 and premultiplied ARGB32 trade on a little-endian machine; any other format (and
// every format on a big-endian machine) is itself.
QImage::Format swappedFormat(QImage::Format format);
// The picture's bytes under swappedFormat, shared with it (valid while `image` lives); another
// picture is converted to premultiplied RGBA8888 first (on a little-endian machine).
QImage swappedView(const QImage& image);

} // namespace morvane::image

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

} // namespace morvane::image

#pragma once

#include <QByteArray>
#include <QImage>

namespace morvane::image {

// PNG data of a picture made for speed rather than size, for pictures that live only as long as
// an export: rows unfiltered, deflated at the fastest level looking for runs only. A Grayscale8
// picture is written as 8-bit grey, any other as 8-bit RGBA with straight alpha. The empty array
// for a null picture or when libpng fails.
QByteArray fastPng(const QImage& picture);

} // namespace morvane::image

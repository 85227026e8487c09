#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace morvane::image {

// The coverage of a rectangle of `size` with corners rounded by `radius` pixels over `area` of it
// (the mask's pixel (0, 0) is the area's top-left pixel), one byte a pixel (Grayscale8): in a
// corner square, clamp(radius + 0.5 − d, 0, 1) · 255 rounded, d the distance
// from the pixel's centre to the centre of the corner's arc; 255 elsewhere. The export draws its
// corners with the same formula. A radius that is not a positive number gives all 255; it is
// limited to half the shorter side.
QImage roundedCornerMask(QSize size, double radius, QRect area);

// Multiplies every byte of `image` (a premultiplied four-byte picture of the mask's size) by the
// mask's coverage.
void applyCoverage(QImage& image, const QImage& mask);

} // namespace morvane::image

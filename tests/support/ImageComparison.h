#pragma once

#include <QImage>
#include <QRect>

class QWidget;

namespace morvane::test {

// The peak signal-to-noise ratio of the red, green and blue values of two pictures of one size,
// in dB; 100 for identical pictures, 0 when the sizes differ.
double psnr(const QImage& a, const QImage& b);

// The peak signal-to-noise ratio of the brightness of two pictures of one size, in dB; 100 for
// identical pictures, 0 when the sizes differ. Brightness only: a 4:2:0 picture made smaller
// keeps less colour detail than the same picture scaled from full size, which says nothing of
// whether the two show the same frame.
double lumaPsnr(const QImage& a, const QImage& b);

// Whether two pictures have the same size, format and bytes, pixel for pixel (QImage's own
// comparison also compares colour-space tags).
bool samePixels(const QImage& a, const QImage& b);

// What `widget` paints in `area`, as a premultiplied ARGB32 picture.
QImage grabbed(QWidget& widget, QRect area);

} // namespace morvane::test

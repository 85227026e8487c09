#pragma once

#include <QImage>
#include <QPoint>

namespace morvane::image {

// Blends `over` into `target` (both four-byte pictures of one format) with its top-left corner
// at `at`: each byte becomes target + (over − target) · w, with w = opacity · mask ÷ 255 where
// `mask` (Grayscale8, the size of `over`) is given, else w = opacity. The parts of `over` that
// fall outside the target are left out. An opacity that is not a number above 0 changes nothing;
// above 1 it counts as 1.
void maskedBlend(QImage& target, QPoint at, const QImage& over, const QImage* mask,
                 double opacity = 1);

// A dissolve of `target` towards `over` at `opacity` (0: the target, 1: `over`): a blend
// without a mask.
void dissolve(QImage& target, QPoint at, const QImage& over, double opacity);

} // namespace morvane::image

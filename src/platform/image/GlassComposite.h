#pragma once

#include <QImage>
#include <QPoint>

namespace morvane::image {

// Frosted glass under a block (a text, a counter) drawn on `background` (a four-byte picture):
// the background is blurred with standard deviation `sigma` over the mask's rectangle only (its
// own edges repeating, the pixels within 3σ around read), `block` (premultiplied, the mask's
// size, any four-byte format) is laid over the blurred part, and the result is mixed into the
// background through `mask` (Grayscale8, white on the plate) times `opacity`. Both are placed
// with their top-left pixel at `at`; what falls outside the background is left out. An opacity
// that is not above 0 changes nothing; a sigma that is not above 0 lays the block over the
// background itself.
void glassComposite(QImage& background, QPoint at, const QImage& block, const QImage& mask,
                    double sigma, double opacity);

} // namespace morvane::image

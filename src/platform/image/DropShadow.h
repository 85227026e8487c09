#pragma once

#include <QImage>
#include <QPointF>

namespace morvane::image {

// The shadow of `layer` (a premultiplied four-byte picture): black with the layer's alpha times
// `opacity`, moved by `offset` pixels, blurred with a Gaussian of standard deviation `sigma`
// (kernel 2·ceil(4σ)+1, transparent outside; a wide one on the alpha reduced to about four
// pixels a sigma and scaled back), on a picture grown by `margin` pixels on every
// side (the layer's top-left pixel lies at (margin, margin) before the move). The result is a
// premultiplied RGBA8888 picture; a null layer, a negative margin or a sigma that is not a
// positive number give a null image.
QImage dropShadow(const QImage& layer, double sigma, double opacity, int margin, QPointF offset);

} // namespace morvane::image

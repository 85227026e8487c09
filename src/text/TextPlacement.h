#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>

// Where a text's picture is drawn on a frame: the one rule of the preview and the export, so
// that both place a text on the same pixels.
namespace morvane::TextPlacement {

// The picture of `bitmap` pixels scaled by `scale` about `center` (fractions of the canvas,
// origin top left) on a canvas of `canvas` pixels: the size floor(scale × side + 1e-8), at least
// one pixel, and the top-left corner floor(center × canvas side − size / 2 + 1e-8).
QRect rect(double scale, QPointF center, QSize bitmap, QSize canvas);

} // namespace morvane::TextPlacement

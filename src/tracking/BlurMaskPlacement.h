#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

namespace morvane::BlurMaskPlacement {

// Draws a decoded mask (Grayscale8) into `target` (Grayscale8, the frame's pixels): the mask
// scaled bilinearly into the region's unclipped pixel rectangle `unclipped`, then limited to
// its clipped rectangle `clipped`; pixels outside `clipped` stay. The preview and the export's
// mask sequences place masks with this one function.
void draw(QImage& target, const QRectF& unclipped, const QRectF& clipped, const QImage& mask);

} // namespace morvane::BlurMaskPlacement

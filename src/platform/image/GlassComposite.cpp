/*
 * Lays a block over a blurred copy of the background's covered area, then mixes that copy back
 * through the mask, so the background itself changes only in the last step.
 */
#include "platform/image/GlassComposite.h"

#include "platform/image/GaussianBlur.h"
#include "platform/image/MaskedBlend.h"
#include "platform/image/PixelFormat.h"

#include <QPainter>

#include <cmath>

namespace morvane::image {

void glassComposite(QImage& background, QPoint at, const QImage& block, const QImage& mask,
                    double sigma, double opacity) {
    if (!(opacity > 0) || !isFourByteImage(background) ||
        mask.format() != QImage::Format_Grayscale8 || block.size() != mask.size())
        return;
    const QRect area = QRect(at, mask.size()) & background.rect();
    if (area.isEmpty())
        return;
    QImage glass = std::isfinite(sigma) && sigma > 0 ? gaussianBlur(background, area, sigma)
                                                     : background.copy(area);
    if (glass.isNull())
        return;
    {
        // The scope ends the painter before the glass is read.
        QPainter painter(&glass);
        // With `at` (−10, 5) the area starts at (0, 5): the block is drawn at (−10, 0) and the
        // mask copied from (10, 0).
        painter.drawImage(at - area.topLeft(), block);
    }
    const QImage coverage = mask.copy(area.translated(-at));
    maskedBlend(background, area.topLeft(), glass, &coverage, opacity);
}

} // namespace morvane::image

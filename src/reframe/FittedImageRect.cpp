/*
 * Each side takes the tighter limit: a 100 × 100 box at aspect 2 gives 100 × 50 at (0, 25).
 */
#include "reframe/FittedImageRect.h"

#include <algorithm>

namespace morvane {

QRectF fittedImageRect(QSizeF size, double aspect) {
    const double width = std::min(size.height() * aspect, size.width());
    const double height = std::min(size.width() / aspect, size.height());
    return {(size.width() - width) / 2, (size.height() - height) / 2, width, height};
}

} // namespace morvane

/*
 * Turns a pointer movement into new shifts of one stacked panel, as fractions of the block size
 * added to the starting layout.
 */
#include "reframe/editing/StackedLayoutDrag.h"

#include <algorithm>

namespace morvane::StackedLayoutDrag {

StackedLayout dragged(const StackedLayout& origin, bool isTop, QPointF translation, QSizeF block) {
    StackedLayout layout = origin;
    StackedPanel& panel = isTop ? layout.top : layout.bottom;
    if (!(block.width() > 0) || !(block.height() > 0))
        return layout;
    // Over a 200-high block, dragging the bottom panel up by 50 adds 0.25.
    const double towardSeam = isTop ? translation.y() : -translation.y();
    panel.horizontal = std::clamp(panel.horizontal + translation.x() / block.width(), -1.0, 1.0);
    panel.inward = std::clamp(panel.inward + towardSeam / block.height(), 0.0, 1.0);
    return layout;
}

} // namespace morvane::StackedLayoutDrag

#pragma once

#include "reframe/StackedLayout.h"

#include <QPointF>
#include <QSizeF>

namespace morvane::StackedLayoutDrag {

// The layout after dragging one block of the two halves by `translation` (view points) over a
// block of `block` size, always from the layout at the drag's start: the horizontal shift
// follows the pointer within −1…1, the shift toward the seam within 0…1 (dragging toward the
// seam increases it), the zoom stays.
StackedLayout dragged(const StackedLayout& origin, bool isTop, QPointF translation, QSizeF block);

} // namespace morvane::StackedLayoutDrag

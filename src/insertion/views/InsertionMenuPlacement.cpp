/*
 * Works out the menu's frame so that its stem point lands on the "+" centre wherever clamping
 * allows.
 */
#include "insertion/views/InsertionMenuPlacement.h"

#include "insertion/views/InsertionMorphShape.h"

#include <algorithm>

namespace morvane {

InsertionMenuPlacement InsertionMenuPlacement::place(const QRectF& plus, double surfaceWidth) {
    constexpr double width = InsertionMorphShape::designWidth;
    constexpr double height = InsertionMorphShape::designHeight;
    const QPointF centre = plus.center();
    InsertionMenuPlacement placement;
    placement.offset = centre.x() >= 152 ? 136 : 24;
    // On a surface 400 wide, a "+" centred at x 300 gives left 164 and stemX 136; at 390, left is
    // held to 232 and stemX to 148.
    placement.left =
        surfaceWidth - 168 >= 8
            ? std::min(std::max(centre.x() - placement.offset, 8.0), surfaceWidth - 168)
            : 8;
    placement.stemX = std::clamp(centre.x() - placement.left, 12.0, 148.0);
    placement.below = centre.y() < 78;
    const double top = centre.y() - (placement.below ? 16 : 70);
    placement.frame = QRectF(placement.left, top, width, height);
    return placement;
}

} // namespace morvane

#pragma once

#include "core/SubjectBox.h"

#include <QPointF>
#include <QSizeF>

namespace morvane {

// One drag on a blur region's outline, from its first movement to its release: the box and the
// canvas size as they were when it began, and where the pointer was pressed. Every box it gives
// comes from that start and the whole way the pointer went since, never from the box of the
// movement before, so that no rounding piles up and a drag back restores the box.
struct BlurOutlineGesture {
    SubjectBox initialBox;
    QSizeF canvas;
    // Screen position of the press.
    QPointF origin;
    // The handle was pressed: the drag resizes from the top-left corner, else it moves the box.
    bool resizing = false;

    // The box with the pointer at `point` (screen position): `VideoBlurGeometry::moved` of the
    // initial box by the translation since the press; unchanged on a canvas without area.
    SubjectBox boxAt(QPointF point) const;
};

} // namespace morvane

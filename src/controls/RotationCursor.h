#pragma once

#include <QCursor>
#include <QPixmap>

namespace morvane {

// The cursor over the rotation handles of the on-video canvases: the icon table's
// "arrow.clockwise" drawn in white into (3, 3, 18, 18) of a transparent 24 × 24 picture, hot spot
// at its centre (12, 12). Made on first use and shared; GUI thread only. Without the icon the
// picture stays empty and the cursor is still made.
QCursor rotationCursor();

// The cursor's picture.
QPixmap rotationCursorPicture();

} // namespace morvane

/*
 * Maps a normalised box to its canvas rectangle, from there to the drawn frame, and places the
 * resize handle in that frame's corner.
 */
#include "blur/views/BlurOutlineGeometry.h"

#include "controls/DashedOutline.h"

namespace morvane::BlurOutlineGeometry {

QRectF rect(const SubjectBox& box, const QRectF& canvas) {
    // Box (0.25, 0.5, 0.5, 0.25) on a 640×360 canvas at (100, 50) gives (260, 230, 320, 90).
    return {canvas.x() + box.x * canvas.width(), canvas.y() + box.y * canvas.height(),
            box.width * canvas.width(), box.height * canvas.height()};
}

QRectF frame(const QRectF& rect) {
    return DashedOutline::frame(rect);
}

QRectF handle(const QRectF& frame) {
    return {frame.right() - handleSide, frame.bottom() - handleSide, handleSide, handleSide};
}

} // namespace morvane::BlurOutlineGeometry

#include "blur/views/BlurOutlineGeometry.h"

#include <algorithm>

namespace morvane::BlurOutlineGeometry {

QRectF rect(const SubjectBox& box, const QRectF& canvas) {
    return {canvas.x() + box.x * canvas.width(), canvas.y() + box.y * canvas.height(),
            box.width * canvas.width(), box.height * canvas.height()};
}

QRectF frame(const QRectF& rect) {
    QRectF result(0, 0, std::max(rect.width(), 1.0), std::max(rect.height(), 1.0));
    result.moveCenter(rect.center());
    return result;
}

QRectF handle(const QRectF& frame) {
    return {frame.right() - handleSide, frame.bottom() - handleSide, handleSide, handleSide};
}

} // namespace morvane::BlurOutlineGeometry

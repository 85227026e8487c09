/*
 * Computes the rectangle and the pen for dashed outlines, keeping no state between calls.
 */
#include "controls/DashedOutline.h"

#include <algorithm>

namespace morvane::DashedOutline {

QRectF frame(const QRectF& rect) {
    QRectF result(0, 0, std::max(rect.width(), 1.0), std::max(rect.height(), 1.0));
    result.moveCenter(rect.center());
    return result;
}

QPen pen(const QColor& color, double lineWidth, double on, double off) {
    QPen made(color, lineWidth);
    made.setCapStyle(Qt::FlatCap);
    made.setJoinStyle(Qt::MiterJoin);
    made.setMiterLimit(10);
    made.setDashPattern({on / lineWidth, off / lineWidth});
    made.setDashOffset(0);
    return made;
}

} // namespace morvane::DashedOutline

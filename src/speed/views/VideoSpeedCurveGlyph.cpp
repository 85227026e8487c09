/*
 * Samples a speed curve at even steps and joins the points into an open path.
 */
#include "speed/views/VideoSpeedCurveGlyph.h"

namespace morvane {

QPainterPath VideoSpeedCurveGlyph::path(const QRectF& rect) const {
    QPainterPath line;
    for (int i = 0; i <= segments; ++i) {
        const double t = double(i) / segments;
        const double value = speedCurveValue(curve, t);
        // Y grows downwards, so the rising line takes 1 - value: 0 lands on the bottom edge.
        const QPointF point(rect.left() + t * rect.width(),
                            rect.top() + (descending ? value : 1 - value) * rect.height());
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    return line;
}

} // namespace morvane

/*
 * Keeps a draft crop rectangle inside the unit frame while it is moved or resized. Both edits end
 * in clamped, which settles the size first because the largest allowed origin depends on it.
 */
#include "reframe/SmartCropDraftGeometry.h"

#include <algorithm>

namespace morvane::SmartCropDraftGeometry {

namespace {

// A negative coordinate, or one that is not a number, becomes 0 before the upper bound.
double origin(double value, double upper) {
    return std::min(value > 0 ? value : 0.0, upper);
}

} // namespace

QRectF clamped(const QRectF& rect) {
    const QRectF r = rect.normalized();
    const double width = std::min(std::max(r.width(), minimumDimension), 1.0);
    const double height = std::min(std::max(r.height(), minimumDimension), 1.0);
    return {origin(r.x(), 1 - width), origin(r.y(), 1 - height), width, height};
}

QRectF moved(const QRectF& rect, const QPointF& translation) {
    // A box 0.3 wide at x 0.6 moved by 0.5 stops at x 0.7.
    return clamped(rect.translated(translation));
}

QRectF resized(const QRectF& rect, SmartCropCorner corner, const QPointF& translation) {
    double left = rect.left();
    double right = rect.right();
    double top = rect.top();
    double bottom = rect.bottom();
    // The dragged edge is held between the frame border and minimumDimension from the opposite
    // edge, so the corners cannot cross: the left edge of 0.2…0.5 dragged by 0.4 stops at 0.49.
    if (isLeading(corner))
        left = std::min(std::max(left + translation.x(), 0.0), right - minimumDimension);
    else
        right = std::max(left + minimumDimension, std::min(right + translation.x(), 1.0));
    if (isTop(corner))
        top = std::min(std::max(top + translation.y(), 0.0), bottom - minimumDimension);
    else
        bottom = std::max(top + minimumDimension, std::min(bottom + translation.y(), 1.0));
    return clamped(QRectF(left, top, right - left, bottom - top));
}

} // namespace morvane::SmartCropDraftGeometry

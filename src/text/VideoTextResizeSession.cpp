/*
 * Turns a handle drag into a resized text. The drag becomes one factor, the factor scales a copy
 * of the starting overlay, and the copy is measured before it is placed, because its centre
 * depends on its new size.
 */
#include "text/VideoTextResizeSession.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

bool isPositiveNumber(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

double VideoTextResizeSession::scale(const QPointF& translation) const {
    const QRectF box = frame.normalized();
    const double w = box.width();
    const double h = box.height();
    const double font = overlay.style.fontSize;
    if (!(w > 0) || !(h > 0) || !std::isfinite(translation.x()) ||
        !std::isfinite(translation.y()) || !isPositiveNumber(font))
        return 1;
    // Projects the drag onto the diagonal: a 300×400 box dragged (30, 40) at the bottom right
    // gives 1 + 25000 / 250000 = 1.1.
    double s = 1 + (xSign(corner) * translation.x() * w + ySign(corner) * translation.y() * h) /
                       (w * w + h * h);
    s = std::min(s, 400 / font);
    // A 20-point font stops at factor 0.2; a 3-point font stops at 1.
    s = std::max(s, std::min(font, 4.0) / font);
    return s;
}

VideoTextOverlay VideoTextResizeSession::resized(const QPointF& translation,
                                                 const Measure& measure) const {
    const bool finiteFrame = std::isfinite(frame.x()) && std::isfinite(frame.y()) &&
                             std::isfinite(frame.width()) && std::isfinite(frame.height());
    if (!isPositiveNumber(canvas.width()) || !isPositiveNumber(canvas.height()) ||
        !std::isfinite(time) || !finiteFrame)
        return overlay;
    const double k = scale(translation);
    if (std::abs(k - 1) <= 0.0000001)
        return overlay;

    VideoTextOverlay scaled = overlay;
    VideoTextStyle& style = scaled.style;
    style.fontSize *= k;
    style.paddingHorizontal = std::min(style.paddingHorizontal * k, 200.0);
    style.paddingVertical = std::min(style.paddingVertical * k, 200.0);
    style.cornerRadius = std::min(style.cornerRadius * k, 300.0);
    scaled.width = std::clamp(scaled.width * k, 0.000001, 1.0);

    // Paddings, radius and width may hit their caps, so the new size need not be the old one times
    // k.
    const QSizeF size = measure(scaled);
    if (!isPositiveNumber(size.width()) || !isPositiveNumber(size.height()))
        return overlay;
    // The signs lead from the fixed corner towards the dragged one, half the new size each way.
    const QPointF fixed = opposite(corner, frame);
    const QPointF center(fixed.x() + xSign(corner) * size.width() / 2,
                         fixed.y() + ySign(corner) * size.height() / 2);
    return scaled.positioned(center.x() / canvas.width(), center.y() / canvas.height(), time);
}

} // namespace morvane

/*
 * Converts between normalised frame coordinates and view points for selection boxes. canvas gives
 * the rectangle that the 0…1 coordinates span, moved turns a drag over such a rectangle into a
 * changed box, and sameSelectionBox compares two boxes within a tolerance. The functions share no
 * state, and sizes without area return early, before the divisions.
 */
#include "reframe/VideoBlurGeometry.h"

#include "reframe/FittedImageRect.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoBlurGeometry {
namespace {

constexpr double verticalAspect = 0.5625;

} // namespace

QRectF canvas(QSizeF size, QSizeF source, const CowOptional<VerticalReframe>& plan, double at) {
    if (!(size.width() > 0) || !(size.height() > 0) || !(source.width() > 0) ||
        !(source.height() > 0))
        return QRectF(0, 0, 0, 0);
    const bool halves = plan && plan->stackedLayout.has_value();
    const double aspect = halves ? verticalAspect : source.width() / source.height();
    const QRectF fitted = fittedImageRect(size, aspect);
    if (!plan || halves || !(plan->sourceWidth > 0) || !(plan->sourceHeight > 0))
        return fitted;
    // The crop is in source pixels, so dividing by the source size places it inside the fitted
    // picture: with a 1920×1080 source fitted to 960×540, a 594×1056 crop at x 663 starts at 331.5
    // and is 297 points wide.
    const QRectF crop = plan->cropRect(at, false);
    const double w = fitted.width();
    const double h = fitted.height();
    return QRectF(fitted.x() + crop.left() / source.width() * w,
                  fitted.y() + crop.top() / source.height() * h, crop.width() / source.width() * w,
                  crop.height() / source.height() * h);
}

SubjectBox moved(const SubjectBox& box, QSizeF by, QSizeF in, bool resizing) {
    if (!(in.width() > 0) || !(in.height() > 0))
        return box;
    const double dx = by.width() / in.width();
    const double dy = by.height() / in.height();
    QRectF rect(box.x, box.y, box.width, box.height);
    if (resizing) {
        // The edge limit is applied last and wins over minimumSide: a box at x 0.99 gets at most
        // width 0.01.
        rect.setWidth(std::min(std::max(box.width + dx, minimumSide), 1 - box.x));
        rect.setHeight(std::min(std::max(box.height + dy, minimumSide), 1 - box.y));
    } else {
        rect.moveLeft(std::min(std::max(box.x + dx, 0.0), 1 - box.width));
        rect.moveTop(std::min(std::max(box.y + dy, 0.0), 1 - box.height));
    }
    return SubjectBox::fromRect(rect);
}

bool sameSelectionBox(const SubjectBox& a, const SubjectBox& b) {
    const double numbers[] = {a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height};
    for (const double number : numbers)
        if (!std::isfinite(number))
            return false;
    return std::abs(a.x - b.x) <= selectionTolerance && std::abs(a.y - b.y) <= selectionTolerance &&
           std::abs(a.width - b.width) <= selectionTolerance &&
           std::abs(a.height - b.height) <= selectionTolerance;
}

} // namespace morvane::VideoBlurGeometry

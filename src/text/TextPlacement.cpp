#include "text/TextPlacement.h"

#include <algorithm>
#include <cmath>

namespace morvane::TextPlacement {
namespace {

// Within the reach of int for any finite input; a non-finite one counts as 0.
int whole(double value) {
    constexpr double limit = 1 << 30;
    return std::isfinite(value) ? int(std::clamp(std::floor(value), -limit, limit)) : 0;
}

} // namespace

QRect rect(double scale, QPointF center, QSize bitmap, QSize canvas) {
    constexpr double epsilon = 1e-8;
    const int width = std::max(whole(scale * bitmap.width() + epsilon), 1);
    const int height = std::max(whole(scale * bitmap.height() + epsilon), 1);
    const int left = whole(center.x() * canvas.width() - width * 0.5 + epsilon);
    const int top = whole(center.y() * canvas.height() - height * 0.5 + epsilon);
    return QRect(left, top, width, height);
}

} // namespace morvane::TextPlacement

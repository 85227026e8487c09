/*
 * Labels a corner and finds its point on a rectangle, with the signs from xSign and ySign choosing
 * the edges.
 */
#include "text/VideoTextResizeCorner.h"

namespace morvane {

QString title(VideoTextResizeCorner corner) {
    switch (corner) {
    case VideoTextResizeCorner::topLeft:
        return QStringLiteral("верхний левый угол");
    case VideoTextResizeCorner::topRight:
        return QStringLiteral("верхний правый угол");
    case VideoTextResizeCorner::bottomLeft:
        return QStringLiteral("нижний левый угол");
    case VideoTextResizeCorner::bottomRight:
        return QStringLiteral("нижний правый угол");
    }
    return {};
}

QPointF point(VideoTextResizeCorner corner, const QRectF& rect) {
    // A negative width or height would swap the edges; normalizing keeps left and top the smaller
    // coordinates, so the signs pick the right ones.
    const QRectF r = rect.normalized();
    return {xSign(corner) < 0 ? r.left() : r.right(), ySign(corner) < 0 ? r.top() : r.bottom()};
}

QPointF opposite(VideoTextResizeCorner corner, const QRectF& rect) {
    const QRectF r = rect.normalized();
    return {xSign(corner) < 0 ? r.right() : r.left(), ySign(corner) < 0 ? r.bottom() : r.top()};
}

} // namespace morvane

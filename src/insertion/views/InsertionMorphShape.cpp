#include "insertion/views/InsertionMorphShape.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// 16 × sin 45°: the ring's points at 225° and −45° are (s ∓ k, 70 − k).
constexpr double k = 11.31370849898476;
// Control-point lengths of a 45° arc of radius 16: along the tangent at the top, and along the
// diagonal.
constexpr double a = 4.243463837;
constexpr double d = 3.0006;
// Inset of the control points of a corner of radius 22.
constexpr double c = 9.849735503722542;

double clampedProgress(double progress) {
    return std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
}

// One point of the outline between its closed and its open place.
struct Morph {
    double p;
    QPointF operator()(QPointF closed, QPointF open) const { return closed + p * (open - closed); }
};

} // namespace

QPainterPath InsertionMorphShape::path(const QRectF& rect) const {
    const Morph at{clampedProgress(progress)};
    const double s = std::clamp(std::isnan(stemX) ? 12.0 : stemX, 12.0, 148.0);
    const double left = std::max(s - 26, 22.0);
    const double right = std::min(s + 26, 138.0);
    const QPointF ringLeft(s - k, 70 - k);
    const QPointF ringRight(s + k, 70 - k);
    const QPointF top(s, 54);

    QPainterPath outline;
    outline.moveTo(ringLeft);
    outline.cubicTo(at(ringLeft, {s - k + 6, 70 - k - 6}), at(ringLeft, {left + 12, 44}),
                    at(ringLeft, {left, 44}));
    outline.lineTo(at(ringLeft, {22, 44}));
    outline.cubicTo(at({s - k + d, 70 - k - d}, {c, 44}), at({s - a, 54}, {0, 44 - c}),
                    at(top, {0, 22}));
    outline.cubicTo(at(top, {0, c}), at(top, {c, 0}), at(top, {22, 0}));
    outline.lineTo(at(top, {138, 0}));
    outline.cubicTo(at(top, {160 - c, 0}), at(top, {160, c}), at(top, {160, 22}));
    outline.cubicTo(at({s + a, 54}, {160, 44 - c}), at({s + k - d, 70 - k - d}, {160 - c, 44}),
                    at(ringRight, {138, 44}));
    outline.lineTo(at(ringRight, {right, 44}));
    outline.cubicTo(at(ringRight, {right - 12, 44}), at(ringRight, {s + k - 6, 70 - k - 6}),
                    ringRight);
    // From −45° to 225° through the lowest point (s, 86): y grows downwards, so the angles run
    // the other way round in the painter's convention.
    outline.arcTo(QRectF(s - 16, 54, 32, 32), 45, -270);
    outline.closeSubpath();

    const double scaleX = rect.width() / designWidth;
    const double scaleY = rect.height() / designHeight;
    const QTransform fit = below ? QTransform(scaleX, 0, 0, -scaleY, rect.left(), rect.bottom())
                                 : QTransform(scaleX, 0, 0, scaleY, rect.left(), rect.top());
    return fit.map(outline);
}

QPointF InsertionMorphShape::actionCenter(int index, double progress, double stemX, bool below) {
    const double p = clampedProgress(progress);
    const int i = std::clamp(index, 0, 2);
    const double y = 70 - 48 * p;
    return {stemX + p * (48 * i + 32 - stemX), below ? designHeight - y : y};
}

} // namespace morvane

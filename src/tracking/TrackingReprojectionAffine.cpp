/*
 * Maps points and rectangles through plane maps, and inverts and chains those maps. When
 * isSimple() holds, the work is done with scales and offsets alone; otherwise inverse() and
 * followed() expand the fields with coefficients(), do 3 × 3 arithmetic and return through from().
 * Since point() and from() divide without a guard, inverse() tests its divisor first and box()
 * tests the mapped corners afterwards.
 */
#include "tracking/TrackingReprojectionAffine.h"

#include <algorithm>
#include <cmath>

namespace morvane::TrackingReprojection {

namespace {

// Below this a scale, determinant or normalising corner counts as singular.
constexpr double singularLimit = 1e-9;

// An infinite value would pass the magnitude test alone, hence the separate finite test.
bool isNonSingular(double value) {
    return std::isfinite(value) && std::abs(value) > singularLimit;
}

} // namespace

std::array<double, 9> Affine::coefficients() const {
    return {xScale, xFromY, xOffset, yFromX, yScale, yOffset, perspectiveX, perspectiveY, 1};
}

Affine Affine::from(const std::array<double, 9>& m) {
    // The fields are declared as both scales, both offsets, then the cross terms, so the indices
    // run 0, 4, 2, 5, 1, 3 and must change together with that order.
    return {m[0] / m[8], m[4] / m[8], m[2] / m[8], m[5] / m[8],
            m[1] / m[8], m[3] / m[8], m[6] / m[8], m[7] / m[8]};
}

QPointF Affine::point(const QPointF& p) const {
    const double x = p.x();
    const double y = p.y();
    if (isSimple())
        return {x * xScale + xOffset, y * yScale + yOffset};
    const double w = (x * perspectiveX + y * perspectiveY) + 1;
    return {(xOffset + (y * xFromY + x * xScale)) / w, (yOffset + (x * yFromX + y * yScale)) / w};
}

std::optional<Affine> Affine::inverse() const {
    if (isSimple()) {
        if (!isNonSingular(xScale) || !isNonSingular(yScale))
            return std::nullopt;
        return Affine{1 / xScale, 1 / yScale, -xOffset / xScale, -yOffset / yScale};
    }
    const std::array<double, 9> c = coefficients();
    // The adjugate; normalised by its last entry, so the determinant only decides singularity.
    const std::array<double, 9> a{
        c[4] * c[8] - c[5] * c[7], c[2] * c[7] - c[1] * c[8], c[1] * c[5] - c[2] * c[4],
        c[5] * c[6] - c[3] * c[8], c[0] * c[8] - c[2] * c[6], c[2] * c[3] - c[0] * c[5],
        c[3] * c[7] - c[4] * c[6], c[1] * c[6] - c[0] * c[7], c[0] * c[4] - c[1] * c[3]};
    // Expansion along the first row of c, whose cofactors are the first column of the adjugate.
    const double determinant = (a[0] * c[0] + a[3] * c[1]) + a[6] * c[2];
    // from() divides by a[8], so it has to be non-zero even when the determinant is fine.
    if (!isNonSingular(determinant) || !isNonSingular(a[8]))
        return std::nullopt;
    return from(a);
}

Affine Affine::followed(const Affine& next) const {
    // Scale 2 with offset 1, then scale 3 with offset 4, gives scale 6 and offset 3 · 1 + 4 = 7.
    if (isSimple() && next.isSimple())
        return {xScale * next.xScale, yScale * next.yScale, next.xScale * xOffset + next.xOffset,
                next.yScale * yOffset + next.yOffset};
    const std::array<double, 9> a = coefficients();
    const std::array<double, 9> b = next.coefficients();
    std::array<double, 9> product{};
    // Points are column vectors, so the later map b stands on the left; swapping the factors would
    // reverse the order of the maps.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                product[i * 3 + j] += b[i * 3 + k] * a[k * 3 + j];
    return from(product);
}

QRectF Affine::box(const QRectF& rect) const {
    if (isSimple()) {
        // A negative scale swaps the corners: x from 0.2 to 0.5 under scale -1 and offset 1
        // becomes 0.8 and 0.5, so the box starts at 0.5 with width 0.3.
        const QPointF a = point(rect.topLeft());
        const QPointF b = point(rect.bottomRight());
        return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                std::abs(b.y() - a.y())};
    }
    const std::array<QPointF, 4> corners{point(rect.topLeft()), point(rect.topRight()),
                                         point(rect.bottomLeft()), point(rect.bottomRight())};
    double minX = corners[0].x();
    double maxX = minX;
    double minY = corners[0].y();
    double maxY = minY;
    for (const QPointF& corner : corners) {
        if (!std::isfinite(corner.x()) || !std::isfinite(corner.y()))
            return {};
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool usable(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

// With half-open edges, a point on the border shared by two adjacent rectangles belongs to one of
// them only.
bool holds(const QRectF& rect, const QPointF& point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

} // namespace morvane::TrackingReprojection

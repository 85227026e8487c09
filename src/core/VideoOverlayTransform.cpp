/*
 * Maps points of an overlay's rectangle through the corner pin, then the rotation, and back again.
 * projectedPoint() holds the whole forward map; projectedCorners(), symmetricBounds() and the
 * iterative unprojectedPoint() are built on it, so a change there reaches all three. None of them
 * calls isValid(), and neither does from_json(), so the check has to come between reading a
 * transform and projecting with it.
 */
#include "core/VideoOverlayTransform.h"

#include "platform/JsonReader.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace {

// Smallest accepted cross product of two consecutive edges in unit coordinates; the unpinned
// square has 1 at each corner.
constexpr double kMinimumTurn = 0.005;
// Used twice: for the perspective denominator in projectedPoint() and for the determinant in
// unprojectedPoint().
constexpr double kSingularDenominator = 1e-8;
constexpr int kInverseIterations = 12;
constexpr double kInverseTolerance = 1e-6;
constexpr double kInverseStep = 1e-5;

bool isFinite(double v) {
    return std::isfinite(v);
}

// Positive when the second vector turns clockwise from the first on screen, as y runs downwards:
// right (1, 0), then down (0, 1), gives 1.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Identity apart from the pivot, which only matters together with a rotation.
bool isNeutral(const VideoOverlayTransform& t) {
    // An exact comparison: corners pinned precisely at the unit square count as neutral, just like
    // absent ones.
    return t.rotationDegrees == 0 &&
           (!t.corners || *t.corners == VideoOverlayTransform::unitCorners());
}

} // namespace

const std::vector<VideoOverlayTransform::Point>& VideoOverlayTransform::unitCorners() {
    static const std::vector<Point> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    return corners;
}

bool VideoOverlayTransform::isIdentity() const {
    return isNeutral(*this);
}

bool VideoOverlayTransform::isValid() const {
    if (!isFinite(pivotX) || !isFinite(pivotY) || !isFinite(rotationDegrees))
        return false;
    if (pivotX < 0 || pivotX > 1 || pivotY < 0 || pivotY > 1)
        return false;
    if (std::abs(rotationDegrees) > 180)
        return false;
    if (!corners)
        return true;
    const std::vector<Point>& c = *corners;
    if (c.size() != 4)
        return false;
    for (const Point& p : c) {
        if (!isFinite(p.x) || !isFinite(p.y) || p.x < -1 || p.x > 2 || p.y < -1 || p.y > 2)
            return false;
    }
    // Walks round the outline and requires the same clockwise turn at each corner, which rules out
    // dents, crossings and mirrored pins. A top-right corner dragged to (0.5, 0.5) lies on the
    // diagonal, so its turn is 0 and the pin is refused.
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = c[i];
        const Point& b = c[(i + 1) % 4];
        const Point& d = c[(i + 2) % 4];
        if (!(cross(b.x - a.x, b.y - a.y, d.x - b.x, d.y - b.y) > kMinimumTurn))
            return false;
    }
    return true;
}

QPointF VideoOverlayTransform::projectedPoint(QPointF unitPoint, QSizeF size) const {
    const std::vector<Point>& c = corners ? *corners : unitCorners();
    const double u = unitPoint.x();
    const double v = unitPoint.y();

    // Perspective map of the unit square onto the quadrilateral c0…c3.
    const double dx1 = c[1].x - c[2].x;
    const double dx2 = c[3].x - c[2].x;
    const double dy1 = c[1].y - c[2].y;
    const double dy2 = c[3].y - c[2].y;
    // Both sums are zero when the pinned shape is a parallelogram; g and h then stay 0, w is 1 and
    // the map has no perspective.
    const double sx = c[0].x - c[1].x + c[2].x - c[3].x;
    const double sy = c[0].y - c[1].y + c[2].y - c[3].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    double g = 0;
    double h = 0;
    if (std::abs(den) > kSingularDenominator) {
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    // With the top edge unpinned and the bottom one pinned to x from 0.25 to 0.75, g is 0 and h is
    // 1. The centre then has w = 1.5 and qy = 0.5 * 2 / 1.5, about 0.67: it moves towards the
    // narrower edge.
    const double w = g * u + h * v + 1;
    const double qx =
        (c[0].x + u * (c[1].x - c[0].x + g * c[1].x) + v * (c[3].x - c[0].x + h * c[3].x)) / w;
    const double qy =
        (c[0].y + u * (c[1].y - c[0].y + g * c[1].y) + v * (c[3].y - c[0].y + h * c[3].y)) / w;

    // The rotation turns about the pivot of the unpinned rectangle.
    const double width = size.width();
    const double height = size.height();
    // Scaling to the real size comes before the turn; rotating in unit coordinates would skew an
    // overlay that is not square.
    const double px = width * pivotX;
    const double py = height * pivotY;
    const double x = width * qx - px;
    const double y = height * qy - py;
    const double theta = rotationDegrees * std::numbers::pi / 180;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    return {px + cosT * x - sinT * y, py + sinT * x + cosT * y};
}

std::array<QPointF, 4> VideoOverlayTransform::projectedCorners(QSizeF size) const {
    return {projectedPoint({0, 0}, size), projectedPoint({1, 0}, size),
            projectedPoint({1, 1}, size), projectedPoint({0, 1}, size)};
}

QRectF VideoOverlayTransform::symmetricBounds(QSizeF size) const {
    const double width = size.width();
    const double height = size.height();
    // The neutral case returns the bare rectangle, without the margin that the other path adds.
    if (isNeutral(*this))
        return {0, 0, width, height};
    double mx = 0;
    double my = 0;
    // The largest distance from the centre on either side sets the padding for both, which keeps
    // the result centred. A 100 by 50 overlay turned 90° about its middle has mx 25 and my 50, so
    // the pads are 2 and 27 and the result is 104 by 104.
    for (const QPointF& p : projectedCorners(size)) {
        mx = std::max(mx, std::abs(p.x() - width / 2));
        my = std::max(my, std::abs(p.y() - height / 2));
    }
    const double padX = std::max(std::ceil(mx - width / 2) + 2, 2.0);
    const double padY = std::max(std::ceil(my - height / 2) + 2, 2.0);
    return {-padX, -padY, width + 2 * padX, height + 2 * padY};
}

QPointF VideoOverlayTransform::unprojectedPoint(QPointF localPoint, QSizeF size) const {
    // The first guess ignores the transform, so it is already the answer for a neutral one. Both
    // sides of `size` must be non-zero.
    double u = localPoint.x() / size.width();
    double v = localPoint.y() / size.height();
    // The estimate is not clamped, so a point outside the overlay can come back outside 0…1.
    for (int i = 0; i < kInverseIterations; ++i) {
        const QPointF p = projectedPoint({u, v}, size);
        const double rx = localPoint.x() - p.x();
        const double ry = localPoint.y() - p.y();
        if (std::sqrt(rx * rx + ry * ry) < kInverseTolerance)
            break;
        // Two tiny steps, along u and along v, give the slopes of the map at the current estimate
        // without needing its derivative in closed form.
        const QPointF pu = projectedPoint({u + kInverseStep, v}, size);
        const QPointF pv = projectedPoint({u, v + kInverseStep}, size);
        const double a = (pu.x() - p.x()) / kInverseStep;
        const double b = (pv.x() - p.x()) / kInverseStep;
        const double c = (pu.y() - p.y()) / kInverseStep;
        const double d = (pv.y() - p.y()) / kInverseStep;
        const double det = a * d - c * b;
        // With hardly any slope the next step would shoot far away, so the current estimate is
        // kept.
        if (std::abs(det) <= kSingularDenominator)
            break;
        // Cramer's rule for the step that would cancel the remaining error if the map were linear.
        u += (rx * d - ry * b) / det;
        v += (ry * a - rx * c) / det;
    }
    return {u, v};
}

double VideoOverlayTransform::normalizedAngle(double degrees) {
    // fmod keeps the sign and leaves less than a full turn, so one correction is enough: 270
    // becomes -90, -190 becomes 170, and 540 becomes 180.
    double r = std::fmod(degrees, 360.0);
    if (r > 180)
        r -= 360;
    if (r < -180)
        r += 360;
    return r;
}

std::size_t qHash(const VideoOverlayTransform& transform, std::size_t seed) {
    // 0.0 and -0.0 are equal, so they must hash alike.
    const auto number = [](double v) { return v == 0 ? 0.0 : v; };
    QtPrivate::QHashCombine combine;
    seed = combine(seed, number(transform.pivotX));
    seed = combine(seed, number(transform.pivotY));
    seed = combine(seed, number(transform.rotationDegrees));
    // Absent corners and corners equal to the unit square differ under ==, although isIdentity()
    // holds for both, so presence enters the hash too.
    seed = combine(seed, transform.corners.has_value());
    if (transform.corners) {
        seed = combine(seed, transform.corners->size());
        for (const VideoOverlayTransform::Point& p : *transform.corners) {
            seed = combine(seed, number(p.x));
            seed = combine(seed, number(p.y));
        }
    }
    return seed;
}

void to_json(Json& j, const VideoOverlayTransform::Point& point) {
    j = Json{{"x", point.x}, {"y", point.y}};
}

void from_json(const Json& j, VideoOverlayTransform::Point& point) {
    const ObjectReader r(j);
    point.x = r.required<double>("x");
    point.y = r.required<double>("y");
}

void to_json(Json& j, const VideoOverlayTransform& transform) {
    j = Json{{"pivotX", transform.pivotX},
             {"pivotY", transform.pivotY},
             {"rotationDegrees", transform.rotationDegrees}};
    if (transform.corners)
        j["corners"] = *transform.corners;
}

void from_json(const Json& j, VideoOverlayTransform& transform) {
    const ObjectReader r(j);
    transform.pivotX = r.required<double>("pivotX");
    transform.pivotY = r.required<double>("pivotY");
    transform.rotationDegrees = r.required<double>("rotationDegrees");
    // The number of corners is not tested here; isValid() refuses a list that does not have four.
    transform.corners = r.optional<std::vector<VideoOverlayTransform::Point>>("corners");
}

} // namespace morvane

/*
 * Turns a zoom's weighted tilt angles into a homography and applies it in two ways: image warps
 * one picture at one moment, and filter writes the same corner movement as an FFmpeg filter string
 * for a run of frames. Both take their matrix from normalizedMatrix, which picks a one-axis or a
 * two-axis form and enlarges the result when the tilt fills the space. Coordinates stay normalised
 * to the picture until the corners are scaled to pixels at the end.
 */
#include "tracking/VideoTiltRenderer.h"

#include "platform/NumberText.h"
#include "platform/image/PerspectiveWarp.h"
#include "platform/image/PixelFormat.h"
#include "tracking/ChangePointExpression.h"
#include "tracking/VideoAutoZoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <QStringList>

namespace morvane::VideoTiltRenderer {

namespace {

constexpr double degree = std::numbers::pi / 180;

// With y pointing down and the corners taken as top left, top right, bottom right, bottom left,
// the result is positive for a point on the inner side of an edge. For the top edge (1, 0) and the
// way to the centre (0.5, 0.5) it is 0.5.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Enlarges the tilted picture about the canvas centre until it covers all four canvas corners,
// plus a margin of about one pixel per unit of overscan. A picture whose outline does not wind
// around the centre is left as it is.
Matrix filling(const Matrix& m, double width, double height, double angle, double overscan) {
    if (std::abs(angle) <= 1e-9 || width <= 0 || height <= 0)
        return m;
    std::array<double, 8> q{};
    const std::array<double, 8> corners{0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i * 2];
        const double y = corners[i * 2 + 1];
        const double den = m[6] * x + m[7] * y + m[8];
        q[i * 2] = (m[0] * x + m[1] * y + m[2]) / den;
        q[i * 2 + 1] = (m[3] * x + m[4] * y + m[5]) / den;
    }
    const std::array<double, 8> offsets{-0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5};
    double s = 1;
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        const double ax = q[next * 2] - q[i * 2];
        const double ay = q[next * 2 + 1] - q[i * 2 + 1];
        // The centre's distance from this edge times the edge's length; zero or less means the
        // centre is not inside, and the division below would give no usable scale.
        const double e = cross(ax, ay, 0.5 - q[i * 2], 0.5 - q[i * 2 + 1]);
        if (e <= 0)
            return m;
        // Scaling by s about the centre puts a canvas corner inside this edge once s * e +
        // cross(edge, offset) reaches 0, so the largest such s over all edges and corners is
        // enough. A level top edge of length 1 moved down to y 0.1 has e = 0.4 and a cross product
        // of -0.5, which asks for s = 1.25.
        for (int k = 0; k < 4; ++k)
            s = std::max(s, -cross(ax, ay, offsets[k * 2], offsets[k * 2 + 1]) / e);
    }
    // An edge half a picture away from the centre moves by half the added scale, so 2 / size
    // shifts it by one pixel.
    s += 2 / std::min(width, height) * overscan;
    // Scaling about 0.5 is x' = s * x + (1 - s) / 2. Under the perspective divide that offset has
    // to be multiplied by the denominator, hence f times the last row in the first two rows.
    const double f = (1 - s) / 2;
    return {s * m[0] + f * m[6],
            s * m[1] + f * m[7],
            s * m[2] + f * m[8],
            s * m[3] + f * m[6],
            s * m[4] + f * m[7],
            s * m[5] + f * m[8],
            m[6],
            m[7],
            m[8]};
}

QPointF mapped(const Matrix& m, double x, double y) {
    const double den = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / den, (m[3] * x + m[4] * y + m[5]) / den};
}

constexpr Matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// What decides a frame's tilt: the weighted angles, the fill flag and the pivot.
struct TiltKey {
    double horizontal = 0;
    double vertical = 0;
    bool fill = false;
    double pivotX = 0.5;
    double pivotY = 0.5;
    bool operator==(const TiltKey&) const = default;
};

} // namespace

Angles angles(const VideoAutoZoom& zoom, double at) {
    if (!zoom.tilt)
        return {};
    const double w = zoom.weight(at);
    return {zoom.tilt->resolvedHorizontalDegrees() * degree * w,
            zoom.tilt->resolvedVerticalDegrees() * degree * w};
}

double angle(const VideoAutoZoom& zoom, double at) {
    const Angles a = angles(zoom, at);
    // The sign survives, so callers testing for a visible tilt must take the absolute value.
    return std::abs(a.vertical) <= std::abs(a.horizontal) ? a.horizontal : a.vertical;
}

Matrix normalizedMatrix(double width, double height, const VideoAutoZoom& zoom, double at) {
    const Angles a = angles(zoom, at);
    const double h = a.horizontal;
    const double v = a.vertical;
    const double px = zoom.tilt ? zoom.tilt->resolvedPivot().x() : 0.5;
    const double py = zoom.tilt ? zoom.tilt->resolvedPivot().y() : 0.5;
    const bool fill = zoom.tilt && zoom.tilt->fillSpace;
    // A centred turn about one axis has a simpler matrix; the general form below reduces to the
    // same entries for it.
    if (px == 0.5 && py == 0.5) {
        if (v == 0)
            return normalizedMatrix(width, height, h, false, fill);
        if (h == 0)
            return normalizedMatrix(width, height, v, true, fill);
    }
    // The viewing distance is twice the longer side. u and k are the changes of the perspective
    // denominator across the full width and height.
    const double d0 = 2 * std::max(width, height);
    const double u = width * std::sin(h) * std::cos(v) / d0;
    const double k = height * std::sin(v) / d0;
    // Dividing by d makes the last entry 1. The third column is chosen so that the pivot maps onto
    // itself.
    const double d = 1 - u * px - k * py;
    const double b = width * std::sin(h) * std::sin(v) / height;
    const Matrix m{(std::cos(h) + u * px) / d,
                   k * px / d,
                   (px * d - px * std::cos(h)) / d,
                   (u * py - b) / d,
                   (std::cos(v) + k * py) / d,
                   (b * px + py * d - py * std::cos(v)) / d,
                   u / d,
                   k / d,
                   1};
    if (!fill)
        return m;
    return filling(m, width, height, std::max(std::abs(h), std::abs(v)),
                   std::abs(std::sin(h)) + std::abs(std::sin(v)));
}

Matrix normalizedMatrix(double width, double height, double angle, bool vertical, bool fillSpace) {
    Matrix m;
    if (vertical) {
        // A vertical turn is a horizontal one with the axes exchanged: the sizes swap, then rows
        // and columns 0 and 1 of the matrix swap. Filling is off here because it is applied once,
        // to the finished matrix.
        const Matrix turned = normalizedMatrix(height, width, angle, false, false);
        m = {turned[4], turned[3], turned[5], turned[1], turned[0],
             turned[2], turned[7], turned[6], turned[8]};
    } else {
        const double s = std::sin(angle);
        const double c = std::cos(angle);
        // For 1600 × 900 at 30 degrees, g is 0.25, e 0.125 and l 0.875: the left edge grows to 1 /
        // 0.875, about 1.143 of the height, and the right edge shrinks to 1 / 1.125, about 0.889.
        const double g = width * s / (2 * std::max(width, height));
        const double e = g / 2;
        const double l = 1 - e;
        m = {(c + e) / l, 0, (0.5 - 0.5 * c - 0.25 * g) / l, e / l, 1 / l, -0.25 * g / l, g / l,
             0,           1};
    }
    if (!fillSpace)
        return m;
    return filling(m, width, height, angle, std::abs(std::sin(angle)));
}

QImage image(const QImage& picture, const VideoAutoZoom& zoom, double at, bool opaque) {
    // Written as a negated comparison so that a NaN angle also returns the picture unchanged.
    if (!(std::abs(angle(zoom, at)) > 1e-9) || picture.isNull())
        return picture;
    const double w = picture.width();
    const double h = picture.height();
    const Matrix m = normalizedMatrix(w, h, zoom, at);
    std::array<QPointF, 4> corners;
    const std::array<QPointF, 4> unit{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const QPointF p = mapped(m, unit[i].x(), unit[i].y());
        corners[i] = QPointF(p.x() * w, p.y() * h);
    }
    QImage tilted =
        image::perspectiveWarp(image::fourByteImage(picture), corners, picture.size(), opaque);
    // A failed warp shows the untilted picture rather than none.
    return tilted.isNull() ? picture : tilted;
}

QString filter(std::int64_t width, std::int64_t height, std::span<const VideoAutoZoom> zooms,
               std::span<const TrackingFrameStamp> frames) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    // The corners of the padded picture in coordinates of the unpadded one.
    const std::array<QPointF, 4> sources{QPointF(-2 / w, -2 / h), QPointF(1 + 2 / w, -2 / h),
                                         QPointF(-2 / w, 1 + 2 / h), QPointF(1 + 2 / w, 1 + 2 / h)};
    // One list per name in names, x and y of each corner in turn. The corner order is top left,
    // top right, bottom left, bottom right, unlike the way round the outline used in image.
    std::array<std::vector<ChangePoint>, 8> lists;
    std::array<double, 8> last{};
    std::optional<TiltKey> previous;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = frames[i].time;
        const auto active = std::find_if(zooms.begin(), zooms.end(), [t](const VideoAutoZoom& z) {
            // The end is excluded, so where two zooms meet the later one applies at the shared
            // moment.
            return z.enabled && z.start <= t && t < z.end;
        });
        TiltKey key;
        if (active != zooms.end()) {
            const Angles a = angles(*active, t);
            const QPointF pivot = active->tilt ? active->tilt->resolvedPivot() : QPointF(0.5, 0.5);
            key = {a.horizontal, a.vertical, active->tilt && active->tilt->fillSpace, pivot.x(),
                   pivot.y()};
        }
        // The picture size is fixed within the call, so an equal key would give the same matrix
        // again.
        if (previous && *previous == key)
            continue;
        previous = key;
        const Matrix m = active != zooms.end() ? normalizedMatrix(w, h, *active, t) : identity;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const QPointF p = mapped(m, sources[k].x(), sources[k].y());
            // The shift by 2 turns picture coordinates into padded ones: at width 1920 the
            // untilted corners land on 0 and 1924, the full padded width.
            const std::array<double, 2> values{p.x() * w + 2, p.y() * h + 2};
            for (std::size_t axis = 0; axis < 2; ++axis) {
                const std::size_t list = k * 2 + axis;
                // A coordinate that stands still adds no entry even while others move; the first
                // frame fills every list.
                if (!lists[list].empty() && last[list] == values[axis])
                    continue;
                last[list] = values[axis];
                lists[list].push_back(
                    {static_cast<std::int64_t>(i),
                     QString::fromStdString(NumberText::general17(values[axis]))});
            }
        }
    }
    static const std::array<const char*, 8> names{"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3"};
    QStringList options;
    for (std::size_t k = 0; k < lists.size(); ++k)
        // The perspective filter's frame counter "on" counts from 1.
        options << QString::fromLatin1(names[k]) + QStringLiteral("='") +
                       changePointExpression(lists[k], QStringLiteral("on"), 1) + u'\'';
    // The computed points are where the corners go, hence the destination sense. The crop starts
    // at 2, 2 to take off the same border that pad put on.
    return QStringLiteral("pad=%1:%2:2:2:color=black,perspective=").arg(width + 4).arg(height + 4) +
           options.join(u':') +
           QStringLiteral(":sense=destination:eval=frame:interpolation=linear,crop=%1:%2:2:2:"
                          "exact=1")
               .arg(width)
               .arg(height);
}

} // namespace morvane::VideoTiltRenderer

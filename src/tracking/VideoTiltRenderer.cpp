#include "tracking/VideoTiltRenderer.h"

#include "tracking/VideoAutoZoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane::VideoTiltRenderer {

namespace {

constexpr double degree = std::numbers::pi / 180;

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
        const double e = cross(ax, ay, 0.5 - q[i * 2], 0.5 - q[i * 2 + 1]);
        if (e <= 0)
            return m;
        for (int k = 0; k < 4; ++k)
            s = std::max(s, -cross(ax, ay, offsets[k * 2], offsets[k * 2 + 1]) / e);
    }
    s += 2 / std::min(width, height) * overscan;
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

} // namespace

Angles angles(const VideoAutoZoom& zoom, double at) {
    if (!zoom.tilt)
        return {};
    const double w = zoom.weight(at);
    return {zoom.tilt->resolvedHorizontalDegrees() * degree * w,
            zoom.tilt->resolvedVerticalDegrees() * degree * w};
}

Matrix normalizedMatrix(double width, double height, const VideoAutoZoom& zoom, double at) {
    const Angles a = angles(zoom, at);
    const double h = a.horizontal;
    const double v = a.vertical;
    const double px = zoom.tilt ? zoom.tilt->resolvedPivot().x() : 0.5;
    const double py = zoom.tilt ? zoom.tilt->resolvedPivot().y() : 0.5;
    const bool fill = zoom.tilt && zoom.tilt->fillSpace;
    if (px == 0.5 && py == 0.5) {
        if (v == 0)
            return normalizedMatrix(width, height, h, false, fill);
        if (h == 0)
            return normalizedMatrix(width, height, v, true, fill);
    }
    const double d0 = 2 * std::max(width, height);
    const double u = width * std::sin(h) * std::cos(v) / d0;
    const double k = height * std::sin(v) / d0;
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
        const Matrix turned = normalizedMatrix(height, width, angle, false, false);
        m = {turned[4], turned[3], turned[5], turned[1], turned[0],
             turned[2], turned[7], turned[6], turned[8]};
    } else {
        const double s = std::sin(angle);
        const double c = std::cos(angle);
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

} // namespace morvane::VideoTiltRenderer

#include "tracking/TextTrackingMotion.h"

#include <algorithm>
#include <cmath>

namespace morvane::TextTrackingMotion {

namespace {

constexpr std::size_t maximumSteps = 128;
constexpr double maximumGap = 0.5;
constexpr double maximumJump = 0.12;

// Whether the path runs on without a break from `earlier` to the sample right after it.
bool joins(const ReframeSample& earlier, const ReframeSample& later) {
    return earlier.confident && later.confident && !later.incomingCenter &&
           earlier.time < later.time && later.time - earlier.time <= maximumGap &&
           std::hypot(later.centerX - earlier.centerX, later.centerY - earlier.centerY) <=
               maximumJump;
}

} // namespace

ReframeSample::Center center(std::span<const ReframeSample> samples, std::size_t index,
                             const BoundaryTest& hasBoundary) {
    const std::size_t n = samples.size();
    const ReframeSample& sample = samples[index];
    const ReframeSample::Center measured{sample.centerX, sample.centerY};
    const double t = sample.time;
    if (index == 0 || index + 1 == n || !sample.confident)
        return measured;
    if (hasBoundary(t - radius, t + radius))
        return measured;

    std::size_t lo = index;
    for (std::size_t steps = 0; samples[lo].time > t - radius; ++steps) {
        if (lo == 0 || steps == maximumSteps || !joins(samples[lo - 1], samples[lo]))
            return measured;
        --lo;
    }
    std::size_t hi = index;
    for (std::size_t steps = 0; samples[hi].time < t + radius; ++steps) {
        if (hi + 1 == n || steps == maximumSteps || !joins(samples[hi], samples[hi + 1]))
            return measured;
        ++hi;
    }
    if ((index - lo) + (hi - index) < 3)
        return measured;

    double sw = 0, sd = 0, sdd = 0, scx = 0, scy = 0, sdcx = 0, sdcy = 0;
    double minX = measured.x, maxX = measured.x, minY = measured.y, maxY = measured.y;
    for (std::size_t k = lo; k <= hi; ++k) {
        const double dt = samples[k].time - t;
        const double previous = k > lo ? samples[k - 1].time : t - radius;
        const double next = k < hi ? samples[k + 1].time : t + radius;
        const double span = std::max(0.0, (next - previous) / 2);
        const double tri = 1 - std::abs(dt) / radius;
        const double w = tri >= 0 ? tri * span : 0;
        if (!(w > 0))
            continue;
        const double x = samples[k].centerX;
        const double y = samples[k].centerY;
        sw += w;
        sd += w * dt;
        sdd += w * dt * dt;
        scx += w * x;
        scy += w * y;
        sdcx += w * dt * x;
        sdcy += w * dt * y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double det = sw * sdd - sd * sd;
    if (!(det > 1e-12))
        return measured;
    const double fitX = std::clamp((scx * sdd - sdcx * sd) / det, minX, maxX);
    const double fitY = std::clamp((scy * sdd - sdcy * sd) / det, minY, maxY);
    double dx = fitX - measured.x;
    double dy = fitY - measured.y;
    const double length = std::hypot(dx, dy);
    if (length > maximumCorrection) {
        dx *= maximumCorrection / length;
        dy *= maximumCorrection / length;
    }
    return {measured.x + dx, measured.y + dy};
}

} // namespace morvane::TextTrackingMotion

#include "tracking/TextTrackingMotion.h"

#include "reframe/TimedVerticalReframe.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>
#include <cmath>

namespace morvane::TextTrackingMotion {

namespace {

constexpr std::size_t maximumSteps = 128;
constexpr double maximumGap = 0.5;
constexpr double maximumJump = 0.12;

// Whether the path runs on without a break from `earlier` to the sample right after it.
bool joins(const ReframeSample& earlier, const ReframeSample& later) {
    if (!(earlier.confident && later.confident && !later.incomingCenter &&
          earlier.time < later.time && later.time - earlier.time <= maximumGap))
        return false;
    const double dx = later.centerX - earlier.centerX;
    const double dy = later.centerY - earlier.centerY;
    // Most steps are far below the limit: the squared sum settles those without the slower
    // exact hypot, which decides the rest.
    if (dx * dx + dy * dy <= 0.25 * maximumJump * maximumJump)
        return true;
    return std::hypot(dx, dy) <= maximumJump;
}

// The plan that governs a time (VerticalReframe::resolved) without copying it: the test below
// runs for every smoothed sample of every drawn frame.
const VerticalReframe* governingPlan(const VerticalReframe& plan, double at) {
    if (!plan.timelinePlans)
        return &plan;
    const std::vector<TimedVerticalReframe>& slices = plan.timelinePlans->vector();
    if (!std::isfinite(at) || slices.empty() || at < slices.front().start || at > slices.back().end)
        return nullptr;
    const TimedVerticalReframe* slice = &slices.back();
    if (at != slices.back().end) {
        const auto after =
            std::upper_bound(slices.begin(), slices.end(), at,
                             [](double t, const TimedVerticalReframe& s) { return t < s.start; });
        if (after == slices.begin() || !(at < std::prev(after)->end))
            return nullptr;
        slice = &*std::prev(after);
    }
    return slice->plan ? governingPlan(*slice->plan, at) : nullptr;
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

bool hasPlanBoundary(const std::optional<VerticalReframe>& plan, double from, double to) {
    if (!plan)
        return false;
    if (plan->timelinePlans) {
        const std::vector<TimedVerticalReframe>& slices = plan->timelinePlans->vector();
        const auto sliceStart = [](const TimedVerticalReframe& s) { return s.start; };
        const auto sliceEnd = [](const TimedVerticalReframe& s) { return s.end; };
        if (hasTimeWithin(slices, sliceStart, from, to) ||
            hasTimeWithin(slices, sliceEnd, from, to))
            return true;
    }
    const VerticalReframe* governing = governingPlan(*plan, from);
    if (!governing || !governing->stackedLayout || !governing->stackedLayout->smart ||
        !governing->stackedLayout->smart->scenes)
        return false;
    const std::vector<SmartScene>& scenes = *governing->stackedLayout->smart->scenes;
    if (hasTimeWithin(
            scenes, [](const SmartScene& s) { return s.start; }, from, to))
        return true;
    const auto ending =
        std::lower_bound(scenes.begin(), scenes.end(), from,
                         [](const SmartScene& scene, double t) { return scene.end < t; });
    return ending != scenes.end() && ending->end <= to;
}

} // namespace morvane::TextTrackingMotion

#include "tracking/TextTrackingMotion.h"

#include "reframe/TimedVerticalReframe.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TextTrackingStretches.h"
#include "tracking/TrackingReprojectionPlane.h"

#include <algorithm>
#include <cmath>

namespace morvane::TextTrackingMotion {

namespace {

constexpr std::size_t maximumSteps = 128;
constexpr double maximumGap = 0.5;
constexpr double maximumJump = 0.12;

// The samples lo and hi that bound the smoothing window of a sample: the last at or before
// the window's start and the first at or after its end, reached through joined steps only.
struct Window {
    std::size_t lo;
    std::size_t hi;
};

// Walks out from the sample, at most 128 steps each way; none where the path breaks first.
std::optional<Window> walkedWindow(std::span<const ReframeSample> samples, std::size_t index) {
    const double t = samples[index].time;
    std::size_t lo = index;
    for (std::size_t steps = 0; samples[lo].time > t - radius; ++steps) {
        if (lo == 0 || steps == maximumSteps || !joins(samples[lo - 1], samples[lo]))
            return std::nullopt;
        --lo;
    }
    std::size_t hi = index;
    for (std::size_t steps = 0; samples[hi].time < t + radius; ++steps) {
        if (hi + 1 == samples.size() || steps == maximumSteps ||
            !joins(samples[hi], samples[hi + 1]))
            return std::nullopt;
        ++hi;
    }
    return Window{lo, hi};
}

// The same window found in the sample's stretch: the walk succeeds exactly when the farthest
// sample it may reach (the stretch's end, 128 steps, or the list's end) lies past the window's
// edge, and times rise within a stretch, so a binary search finds where it stops.
std::optional<Window> windowWithin(std::span<const ReframeSample> samples, std::size_t index,
                                   const TextTrackingStretches& stretches) {
    const double t = samples[index].time;
    const std::size_t earliest =
        std::max(stretches.first(index), index - std::min(index, maximumSteps));
    const std::size_t latest = std::min(stretches.last(index), index + maximumSteps);
    if (!(samples[earliest].time <= t - radius) || !(samples[latest].time >= t + radius))
        return std::nullopt;
    const auto begin = samples.begin();
    const auto lo = std::upper_bound(begin + earliest, begin + index + 1, t - radius,
                                     [](double v, const ReframeSample& s) { return v < s.time; });
    const auto hi = std::lower_bound(begin + index, begin + latest + 1, t + radius,
                                     [](const ReframeSample& s, double v) { return s.time < v; });
    return Window{static_cast<std::size_t>(lo - begin) - 1, static_cast<std::size_t>(hi - begin)};
}

} // namespace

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

ReframeSample::Center center(std::span<const ReframeSample> samples, std::size_t index,
                             const BoundaryTest& hasBoundary,
                             const TextTrackingStretches* stretches) {
    const std::size_t n = samples.size();
    const ReframeSample& sample = samples[index];
    const ReframeSample::Center measured{sample.centerX, sample.centerY};
    const double t = sample.time;
    if (index == 0 || index + 1 == n || !sample.confident)
        return measured;
    if (hasBoundary(t - radius, t + radius))
        return measured;

    const std::optional<Window> window =
        stretches ? windowWithin(samples, index, *stretches) : walkedWindow(samples, index);
    if (!window || (index - window->lo) + (window->hi - index) < 3)
        return measured;
    const auto [lo, hi] = *window;

    double sw = 0, sd = 0, sdd = 0, scx = 0, scy = 0, sdcx = 0, sdcy = 0;
    double minX = measured.x, maxX = measured.x, minY = measured.y, maxY = measured.y;
    // A sample weighs by a triangle over the window times the time it stands for, half the
    // time between its neighbours.
    const auto add = [&](const ReframeSample& s, double previous, double next) {
        const double dt = s.time - t;
        const double span = std::max(0.0, (next - previous) / 2);
        const double tri = 1 - std::abs(dt) / radius;
        const double w = tri >= 0 ? tri * span : 0;
        if (!(w > 0))
            return;
        sw += w;
        sd += w * dt;
        sdd += w * dt * dt;
        scx += w * s.centerX;
        scy += w * s.centerY;
        sdcx += w * dt * s.centerX;
        sdcy += w * dt * s.centerY;
        minX = std::min(minX, s.centerX);
        maxX = std::max(maxX, s.centerX);
        minY = std::min(minY, s.centerY);
        maxY = std::max(maxY, s.centerY);
    };
    // lo and hi lie at or past the window's edges, where their spans end.
    add(samples[lo], t - radius, samples[lo + 1].time);
    for (std::size_t k = lo + 1; k < hi; ++k)
        add(samples[k], samples[k - 1].time, samples[k + 1].time);
    add(samples[hi], samples[hi - 1].time, t + radius);
    const double det = sw * sdd - sd * sd;
    if (!(det > 1e-12))
        return measured;
    const double fitX = std::clamp((scx * sdd - sdcx * sd) / det, minX, maxX);
    const double fitY = std::clamp((scy * sdd - sdcy * sd) / det, minY, maxY);
    double dx = fitX - measured.x;
    double dy = fitY - measured.y;
    // Most shifts are far below the limit: the squared sum settles those without the slower
    // exact hypot, which decides the rest.
    if (dx * dx + dy * dy > 0.25 * maximumCorrection * maximumCorrection) {
        const double length = std::hypot(dx, dy);
        if (length > maximumCorrection) {
            dx *= maximumCorrection / length;
            dy *= maximumCorrection / length;
        }
    }
    return {measured.x + dx, measured.y + dy};
}

bool hasPlanBoundary(const CowOptional<VerticalReframe>& plan, double from, double to) {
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
    const VerticalReframe* governing = TrackingReprojection::planAt(*plan, from);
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

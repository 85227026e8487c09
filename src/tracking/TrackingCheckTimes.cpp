/*
 * Gathers the instants at which a projection has to be tested. Change times are taken from the
 * plans and zooms of both canvases, those of the anchor are moved onto the display clock, and the
 * interval's ends and the playhead are added. The gathering steps may leave repeats and times
 * outside the interval, because projectionTimes filters, sorts and thins them in one last pass.
 */
#include "tracking/TrackingCheckTimes.h"

#include "reframe/TimedVerticalReframe.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoAutoZoom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::TrackingCheckTimes {

namespace {

// The largest double below v. The intervals tested are half-open, so this stands for the last
// instant before a change or before the open end.
double justBefore(double v) {
    return std::nextafter(v, -std::numeric_limits<double>::infinity());
}

void appendGeometryTimes(const VerticalReframe& plan, std::vector<double>& times) {
    times.push_back(plan.start);
    times.push_back(plan.end);
    if (plan.timelinePlans)
        for (const TimedVerticalReframe& slice : *plan.timelinePlans) {
            times.push_back(slice.start);
            times.push_back(slice.end);
            // The times of a slice's own plan are added without an offset, so they count on the
            // outer plan's clock.
            if (slice.plan)
                appendGeometryTimes(*slice.plan, times);
        }
    if (plan.stackedLayout && plan.stackedLayout->smart && plan.stackedLayout->smart->scenes)
        for (const SmartScene& scene : *plan.stackedLayout->smart->scenes) {
            times.push_back(scene.start);
            times.push_back(scene.end);
        }
    for (const ManualReframeRange& range : plan.manualRanges) {
        times.push_back(range.start);
        times.push_back(range.end);
        for (const ManualReframeKey& key : range.keys)
            if (key.jump)
                times.push_back(key.time);
    }
}

// The geometry change times of a canvas: its plan's, then the edges of its zooms.
std::vector<double> canvasTimes(const TrackingCanvasState& canvas) {
    std::vector<double> times = trackingGeometryTimes(canvas.plan);
    for (const VideoAutoZoom& zoom : canvas.autoZooms) {
        times.push_back(zoom.start);
        times.push_back(zoom.end);
        times.push_back(zoom.resolvedEnvelopeStart());
        times.push_back(zoom.resolvedEnvelopeEnd());
    }
    return times;
}

} // namespace

std::vector<double> trackingGeometryTimes(const std::optional<VerticalReframe>& plan) {
    std::vector<double> times;
    if (plan)
        appendGeometryTimes(*plan, times);
    return times;
}

std::vector<double> projectionTimes(const TrackingProjection& projection, double start, double end,
                                    double playhead) {
    std::vector<double> times = canvasTimes(projection.target);
    std::vector<double> anchor = canvasTimes(projection.anchor);
    // The lower_bound search in each map below needs ascending times.
    std::sort(anchor.begin(), anchor.end());
    anchor.erase(std::unique(anchor.begin(), anchor.end()), anchor.end());
    if (!projection.anchorTimeMaps) {
        times.insert(times.end(), anchor.begin(), anchor.end());
    } else {
        // A map shows anchor times from `anchorStart` on at display times from `start` to `end`.
        for (const TrackingAnchorTimeMap& map : *projection.anchorTimeMaps) {
            times.push_back(map.start);
            times.push_back(map.end);
            // The anchor time shown at the map's end. With start 10, end 14 and anchorStart 3 it
            // is 7, so an anchor change at 5 is added as 10 + (5 - 3) = 12 and one at 8 is left
            // out. A change that two maps show is added for both.
            const double last = map.end + map.anchorStart - map.start;
            for (auto t = std::lower_bound(anchor.begin(), anchor.end(), map.anchorStart);
                 t != anchor.end() && *t <= last; ++t)
                times.push_back(map.start + (*t - map.anchorStart));
        }
    }
    const double lastInside = justBefore(end);
    times.push_back(start);
    times.push_back(lastInside);
    // std::clamp needs start <= lastInside; an empty interval keeps nothing anyway.
    times.push_back(std::max(start, std::min(playhead, lastInside)));

    // Over [2, 5) a change at 5 is dropped but its earlier neighbour stays, while a change at 2
    // keeps only 2 itself. Infinite and NaN values go before the sort, which needs values that
    // compare consistently.
    std::vector<double> checked;
    checked.reserve(times.size() * 2);
    for (const double v : times)
        for (const double w : {justBefore(v), v})
            if (std::isfinite(w) && start <= w && w < end)
                checked.push_back(w);
    std::sort(checked.begin(), checked.end());
    checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
    return checked;
}

} // namespace morvane::TrackingCheckTimes

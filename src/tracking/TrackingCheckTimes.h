#pragma once

#include <optional>
#include <vector>

namespace morvane {

struct TrackingProjection;
struct VerticalReframe;

// The times at which a tracking projection is tested to know that it carries a track over an
// interval: wherever the geometry of either canvas changes, on both sides of the change.
namespace TrackingCheckTimes {

// The times at which a 9:16 plan changes its geometry: its ends, its montage slices (and
// their plans'), its smart scenes and its manual ranges with their jump keys. Unsorted,
// repeats possible; empty without a plan.
std::vector<double> trackingGeometryTimes(const std::optional<VerticalReframe>& plan);

// The ascending, distinct times in [start, end) at which `projection` must work over that
// interval: the geometry changes of its target and of its anchor (shown at their display times
// through the time maps), the zoom edges of both canvases, the interval's ends and the playhead
// clamped into it, each also tested just before itself.
std::vector<double> projectionTimes(const TrackingProjection& projection, double start, double end,
                                    double playhead);

} // namespace TrackingCheckTimes

} // namespace morvane

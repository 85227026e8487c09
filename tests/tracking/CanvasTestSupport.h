#pragma once

#include "platform/CowOptional.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoAutoZoom.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace morvane::test {

// A canvas of a 1920 × 1080 source on one clock, with an optional plan and zooms.
inline TrackingCanvasState canvas(CowOptional<VerticalReframe> plan = {},
                                  std::vector<VideoAutoZoom> zooms = {}) {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    state.plan = std::move(plan);
    state.autoZooms = CowVector<VideoAutoZoom>(std::move(zooms));
    return state;
}

// A whole-canvas zoom over [0, 10), fully in over [1, 9).
inline VideoAutoZoom wholeCanvasZoom(double scale = 2, double centerX = 0.5, double centerY = 0.5) {
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 10;
    zoom.scale = scale;
    zoom.centerX = centerX;
    zoom.centerY = centerY;
    return zoom;
}

// A whole-canvas 2× zoom of [start, end) that follows the confident centres `samples` of an
// object tracked on a `width` × `height` canvas without a 9:16 plan.
inline VideoAutoZoom trackedZoom(std::vector<ReframeSample> samples, double start, double end,
                                 std::int64_t width = 1920, std::int64_t height = 1080) {
    TrackingCanvasState state = canvas();
    state.sourceWidth = width;
    state.sourceHeight = height;
    VideoAutoZoomTracking path;
    path.region.start = start;
    path.region.end = end;
    path.region.box = {0.4, 0.4, 0.2, 0.2};
    path.region.samples = CowVector<ReframeSample>(std::move(samples));
    path.region.trackingProjection = TrackingProjection::make(state, state);
    VideoAutoZoom zoom = wholeCanvasZoom();
    zoom.start = start;
    zoom.end = end;
    zoom.tracking = path;
    return zoom;
}

} // namespace morvane::test

/*
 * Tests a block overlay's time range and boxes and converts the layout to and from JSON; decoding
 * does not call isValid, which is left to the caller.
 */
#include "tracking/VideoForegroundBaseLayout.h"

#include "platform/JsonReader.h"

#include <cmath>

namespace morvane {

namespace {

constexpr double timeLimit = 31'536'000;

bool fits(const SubjectBox& box, double limit) {
    return box.isValid() && box.x + box.width <= limit && box.y + box.height <= limit;
}

} // namespace

bool VideoForegroundBaseLayout::isValid() const {
    // A comparison with NaN is false, so a NaN bound would slip through the range tests without
    // the finiteness tests.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start >= end ||
        end > timeLimit)
        return false;
    // A box with x 0.4 and width 0.6005 ends at 1.0005: it passes here but would fail the tighter
    // canvas viewport limit.
    if (!fits(viewport, 1.001))
        return false;
    return !canvasViewport || fits(*canvasViewport, 1.000001);
}

void to_json(Json& j, const VideoForegroundBaseLayout& layout) {
    j = Json{{"start", layout.start}, {"end", layout.end}, {"viewport", layout.viewport}};
    if (layout.canvasViewport)
        j["canvasViewport"] = *layout.canvasViewport;
}

void from_json(const Json& j, VideoForegroundBaseLayout& layout) {
    const ObjectReader r(j);
    layout.start = r.required<double>("start");
    layout.end = r.required<double>("end");
    layout.viewport = r.required<SubjectBox>("viewport");
    layout.canvasViewport = r.optional<SubjectBox>("canvasViewport");
}

} // namespace morvane

#include "foreground/VideoForegroundBaseLayout.h"

#include "media/VideoMediaOverlay.h"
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
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start >= end ||
        end > timeLimit)
        return false;
    if (!fits(viewport, 1.001))
        return false;
    return !canvasViewport || fits(*canvasViewport, 1.000001);
}

std::optional<std::vector<VideoForegroundBaseLayout>>
VideoForegroundBaseLayout::layouts(std::span<const VideoMediaOverlay> media, double start,
                                   double end) {
    std::vector<VideoForegroundBaseLayout> result;
    for (const VideoMediaOverlay& overlay : media)
        if (overlay.mode == VideoMediaMode::block && overlay.intersects(start, end) &&
            overlay.viewport)
            result.push_back(
                {overlay.start, overlay.end, *overlay.viewport, overlay.canvasViewport});
    if (result.empty())
        return std::nullopt;
    return result;
}

VideoMediaOverlay VideoForegroundBaseLayout::overlay() const {
    VideoMediaOverlay result;
    result.name = QString();
    result.sourcePath = QStringLiteral("layout");
    result.kind = VideoMediaKind::image;
    result.sourceDuration = 0;
    result.sourceWidth = 1;
    result.sourceHeight = 1;
    result.start = start;
    result.end = end;
    result.mode = VideoMediaMode::block;
    result.viewport = viewport;
    result.canvasViewport = canvasViewport;
    return result;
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

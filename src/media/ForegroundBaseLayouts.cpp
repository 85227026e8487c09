/*
 * Translates between block media overlays and foreground base layouts. Only the time range, the
 * viewport and the canvas viewport survive the round trip; the other overlay fields are filled
 * with fixed values or left at their defaults.
 */
#include "media/ForegroundBaseLayouts.h"

namespace morvane::ForegroundBaseLayouts {

std::optional<std::vector<VideoForegroundBaseLayout>>
layouts(std::span<const VideoMediaOverlay> media, double start, double end) {
    std::vector<VideoForegroundBaseLayout> result;
    // A block without a viewport has no place to record and is skipped.
    for (const VideoMediaOverlay& overlay : media)
        if (overlay.mode == VideoMediaMode::block && overlay.intersects(start, end) &&
            overlay.viewport)
            result.push_back(
                {overlay.start, overlay.end, *overlay.viewport, overlay.canvasViewport});
    // An empty list is reported as absent, so a returned vector has at least one layout.
    if (result.empty())
        return std::nullopt;
    return result;
}

VideoMediaOverlay overlay(const VideoForegroundBaseLayout& layout) {
    VideoMediaOverlay result;
    result.name = QString();
    result.sourcePath = QStringLiteral("layout");
    result.kind = VideoMediaKind::image;
    result.sourceDuration = 0;
    result.sourceWidth = 1;
    result.sourceHeight = 1;
    result.start = layout.start;
    result.end = layout.end;
    result.mode = VideoMediaMode::block;
    result.viewport = layout.viewport;
    result.canvasViewport = layout.canvasViewport;
    return result;
}

} // namespace morvane::ForegroundBaseLayouts

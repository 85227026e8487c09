#pragma once

#include "reframe/VerticalReframe.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>

namespace morvane {

struct VideoAutoZoom;

// The pixel rules of auto zooms that preview, export and the tracking geometry share: which
// zoom acts on a frame and how it rounds.
namespace VideoAutoZoomRenderer {

// The integer zoom of one frame: the frame scaled to (scaledWidth, scaledHeight), then cut back
// to its own size at (cropX, cropY), top-left origin. The identity of a W × H frame is
// (W, H, 0, 0).
struct Geometry {
    std::int64_t scaledWidth = 0;
    std::int64_t scaledHeight = 0;
    std::int64_t cropX = 0;
    std::int64_t cropY = 0;
    bool operator==(const Geometry&) const = default;
};

// The first enabled zoom active at the time decides (later ones are not consulted); the scaled
// size is even on both axes. The identity for a side outside 1…32,768, no or over 128 zooms, a
// time that is not finite, or a deciding zoom without renderable geometry.
Geometry geometry(std::int64_t width, std::int64_t height, std::span<const VideoAutoZoom> zooms,
                  double at);

// The zoom's viewport at a time in pixels of a width × height canvas: every edge snapped to an
// even pixel, at least 2 pixels a side, cut to the canvas. None for a side outside 2…32,768, a
// zoom without a viewport at that time, or a rectangle narrower or lower than 1 pixel.
std::optional<QRectF> pixelViewport(const VideoAutoZoom& zoom, std::int64_t width,
                                    std::int64_t height, double at,
                                    const std::optional<VerticalReframe>& plan);

} // namespace VideoAutoZoomRenderer

} // namespace morvane

#pragma once

#include "platform/CowOptional.h"
#include "tools/TrackingFrameStamp.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

struct VerticalReframe;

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
                                    const CowOptional<VerticalReframe>& plan);

// Neither null nor empty, finite, and at least 1 pixel wide and high.
bool usable(const QRectF& rect);

// The picture with the zoom camera of the zooms at a time: scaled by the geometry (bicubic,
// edges repeating) and cut back to its size, then tilted by the first enabled zoom with a tilt
// active at that time, uncovered corners black.
QImage cameraImage(const QImage& picture, std::span<const VideoAutoZoom> zooms, double at);

// The frame of the preview with its zooms drawn. Each zoom is evaluated at its own time in
// `objectTimes` (the frame's time without an entry); the active ones are the enabled zooms
// active then, with renderable geometry and a path that fits the plan. The first active zoom
// of the whole canvas is drawn alone; otherwise every active panel zoom is drawn on its panel,
// each cut from the incoming frame, a later one over an earlier one. The frame itself when no
// zoom is active, for over 128 zooms or a time that is not finite.
QImage image(const QImage& frame, std::span<const VideoAutoZoom> zooms, double at,
             const CowOptional<VerticalReframe>& plan, const std::map<QUuid, double>& objectTimes);

// The export's zoom stage: filter-graph text that reads the picture (width × height) under
// `inputLabel` and writes it zoomed under `outputLabel`, for the range start…end (seconds on
// the zooms' axis; the graph's time t is 0 at `start`) with its plan and the stamps of its
// frames (the n-th stamp is the n-th frame that reaches the stage). Whole-canvas zooms scale
// the picture; panel zooms scale their panel, cut and laid back in place, one group per panel
// rectangle. "[IN]null[OUT]" when no zoom meets the range. None for invalid or equal labels, an
// invalid zoom list, an empty or non-finite range, a side outside 1…32,768, a zoom whose path
// does not fit the plan, a rotating tilt or a tracked zoom without stamps, and a panel zoom
// whose panel changes or goes missing within its time.
std::optional<QString> filterGraph(const QString& inputLabel, const QString& outputLabel,
                                   std::span<const VideoAutoZoom> zooms, std::int64_t width,
                                   std::int64_t height, double start, double end,
                                   const CowOptional<VerticalReframe>& plan,
                                   const std::optional<std::vector<TrackingFrameStamp>>& frames);

} // namespace VideoAutoZoomRenderer

} // namespace morvane

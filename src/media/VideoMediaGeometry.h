#pragma once

#include "core/SubjectBox.h"
#include "media/VideoMediaOverlay.h"

#include <QRectF>
#include <QUuid>

#include <map>
#include <optional>
#include <span>
#include <vector>

// Where media overlays lie on the canvas: the one geometry that the preview draws with and that
// the export, the hit test and the canvas handles read. Boxes are canvas fractions and pixel
// frames canvas pixels, both with the origin at the top left. Every function depends only on
// its arguments; any thread may call them. An overlay's time is its entry of `objectTimes`
// when it has one, else the time given.
namespace morvane::VideoMediaGeometry {

using ObjectTimes = std::map<QUuid, double>;

// The base video moved out of the way of block overlays: the part `source` of the canvas shown
// in `destination`.
struct BasePlacement {
    SubjectBox source;
    SubjectBox destination;
    bool operator==(const BasePlacement&) const = default;
};

// A webcam piece's enlarged window during a reveal: its pixel frame and corner radius.
struct WebcamPlacement {
    QRectF rect;
    double radius = 0;
    bool operator==(const WebcamPlacement&) const = default;
};

// The whole canvas.
inline constexpr SubjectBox full{0, 0, 1, 1};

// Not empty, with finite origin and size.
bool usable(const QRectF& rect);

// The overlay's time: its entry of `objectTimes`, else `time`.
double timeOf(const VideoMediaOverlay& overlay, double time, const ObjectTimes& objectTimes);

// The box a full-frame or block overlay fills: the canvas viewport for a full-frame one; for a
// block, its viewport cut into equal columns among the active blocks sharing viewport and canvas
// (list order), the whole viewport when it is alone or inactive. None for picture-in-picture.
std::optional<SubjectBox> resolvedViewport(const VideoMediaOverlay& overlay,
                                           std::span<const VideoMediaOverlay> overlays, double time,
                                           const ObjectTimes& objectTimes = {});

// For each canvas holding active blocks (first appearance first), the base picture pushed into
// the space above its highest block, never lower than 1 % of the canvas.
std::vector<BasePlacement> basePlacements(std::span<const VideoMediaOverlay> overlays, double time,
                                          const ObjectTimes& objectTimes = {});

// Where the base picture is shown: the first placement's destination, else the whole canvas.
SubjectBox baseViewport(std::span<const VideoMediaOverlay> overlays, double time);

// The webcam piece's window blended towards its reveal's enlarged frame by the reveal's weight;
// none outside every reveal and for an overlay that is not a webcam piece. `inset` is the
// piece's own frame when the caller has it.
std::optional<WebcamPlacement> webcamPlacement(const VideoMediaOverlay& overlay, int width,
                                               int height, double time,
                                               std::optional<QRectF> inset = std::nullopt);

// The overlay's pixel frame on a width × height canvas before its entrance and exit scale it;
// the empty rectangle when it has none. `overlays` as for frame().
QRectF restingFrame(const VideoMediaOverlay& overlay, int width, int height, double time,
                    std::optional<std::span<const VideoMediaOverlay>> overlays = std::nullopt,
                    const ObjectTimes& objectTimes = {});

// The overlay's pixel frame on a width × height canvas, scaled about its centre by its entrance
// and exit; the empty rectangle when it has none. `overlays` is the whole list (blocks share
// their viewport); absent, the overlay stands alone.
QRectF frame(const VideoMediaOverlay& overlay, int width, int height, double time,
             std::optional<std::span<const VideoMediaOverlay>> overlays = std::nullopt,
             const ObjectTimes& objectTimes = {});

// A normalised box in pixels of a width × height canvas.
QRectF pixels(const SubjectBox& box, double width, double height);

} // namespace morvane::VideoMediaGeometry

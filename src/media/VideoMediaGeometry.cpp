/*
 * Computes where media overlays and the base picture lie in the output at a given time. Boxes are
 * fractions of the output until pixels scales them. frame is the last stage: it takes
 * restingFrame, which resolves the mode's rectangle and blends in a webcam reveal, and scales it
 * by the entrance animation. basePlacements works the other way round, finding the room that
 * active blocks leave to the base picture. ObjectTimes can give single overlays their own time,
 * which timeOf looks up by id.
 */
#include "media/VideoMediaGeometry.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaGeometry {

namespace {

// An enlarged webcam window has corners of this share of its shorter side.
constexpr double expandedRevealRadius = 0.045;
// The base picture keeps at least this share of its canvas's height.
constexpr double minimumBaseHeight = 0.01;

// Each overlay is tested at its own time, so two blocks in one list may be judged at different
// moments.
bool isBlockOn(const VideoMediaOverlay& overlay, double time, const ObjectTimes& objectTimes) {
    return overlay.mode == VideoMediaMode::block &&
           overlay.isActive(timeOf(overlay, time, objectTimes));
}

// Gives from at k = 0 and to at k = 1; k is not clamped here.
double mix(double from, double to, double k) {
    return from + k * (to - from);
}

} // namespace

// An infinite size would pass the comparisons with zero, so finiteness is tested as well.
bool usable(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

double timeOf(const VideoMediaOverlay& overlay, double time, const ObjectTimes& objectTimes) {
    const auto found = objectTimes.find(overlay.id);
    return found != objectTimes.end() ? found->second : time;
}

QRectF pixels(const SubjectBox& box, double width, double height) {
    return QRectF(box.x * width, box.y * height, box.width * width, box.height * height);
}

// Returns a fraction box, or nothing for a pip overlay, which is placed by its centre and width,
// and for a block without a viewport. Active blocks with identical viewport and canvas viewport
// share the space as equal columns, left to right in list order.
std::optional<SubjectBox> resolvedViewport(const VideoMediaOverlay& overlay,
                                           std::span<const VideoMediaOverlay> overlays, double time,
                                           const ObjectTimes& objectTimes) {
    switch (overlay.mode) {
    case VideoMediaMode::fullFrame:
        return overlay.canvasViewport.value_or(full);
    case VideoMediaMode::pip:
        return std::nullopt;
    case VideoMediaMode::block:
        break;
    }
    if (!overlay.viewport)
        return std::nullopt;
    const SubjectBox viewport = *overlay.viewport;
    std::size_t count = 0;
    std::optional<std::size_t> index;
    for (const VideoMediaOverlay& other : overlays) {
        // The boxes are compared exactly; blocks that merely overlap do not share columns.
        if (!isBlockOn(other, time, objectTimes) || other.viewport != overlay.viewport ||
            other.canvasViewport != overlay.canvasViewport)
            continue;
        // The index is the number of matching blocks before this one, hence it is taken before the
        // count grows.
        if (other.id == overlay.id && !index)
            index = count;
        ++count;
    }
    // A block that is alone, inactive or not in the list keeps its full viewport.
    if (count < 2 || !index)
        return viewport;
    const double n = double(count);
    const double i = double(*index);
    // The second of three blocks sharing x 0 and width 1 gets x 1/3 and width 1/3.
    return SubjectBox{viewport.x + viewport.width * i / n, viewport.y, viewport.width / n,
                      viewport.height};
}

std::vector<BasePlacement> basePlacements(std::span<const VideoMediaOverlay> overlays, double time,
                                          const ObjectTimes& objectTimes) {
    // Distinct canvases, kept in the order their first active block appears; baseViewport relies
    // on that order.
    std::vector<SubjectBox> canvases;
    for (const VideoMediaOverlay& overlay : overlays) {
        if (!isBlockOn(overlay, time, objectTimes))
            continue;
        const SubjectBox canvas = overlay.canvasViewport.value_or(full);
        if (std::find(canvases.begin(), canvases.end(), canvas) == canvases.end())
            canvases.push_back(canvas);
    }
    std::vector<BasePlacement> placements;
    for (const SubjectBox& canvas : canvases) {
        // Starting at the canvas's bottom edge leaves the base its full height when no block there
        // has a viewport.
        double top = canvas.y + canvas.height;
        bool found = false;
        for (const VideoMediaOverlay& overlay : overlays) {
            if (!isBlockOn(overlay, time, objectTimes) ||
                overlay.canvasViewport.value_or(full) != canvas || !overlay.viewport)
                continue;
            // The highest block sets the limit: tops at 0.6 and 0.5 give 0.5.
            top = found ? std::min(top, overlay.viewport->y) : overlay.viewport->y;
            found = true;
        }
        // On a canvas from 0 to 1, a block top of 0.5 gives height 0.5, a top of 0 gives the
        // minimum 0.01, and a top below the canvas is held to 1.
        const double height =
            std::max(std::min(top - canvas.y, canvas.height), minimumBaseHeight * canvas.height);
        placements.push_back({canvas, SubjectBox{canvas.x, canvas.y, canvas.width, height}});
    }
    return placements;
}

SubjectBox baseViewport(std::span<const VideoMediaOverlay> overlays, double time) {
    const std::vector<BasePlacement> placements = basePlacements(overlays, time);
    // With no active block the base fills the output; with several canvases the first one's
    // placement is used.
    return placements.empty() ? full : placements.front().destination;
}

// Blends a webcam piece between its inset and its enlarged place during a reveal. The time must
// already be the overlay's own, as no ObjectTimes are consulted. Returns nothing outside the
// reveals, so the caller keeps its resting rectangle.
std::optional<WebcamPlacement> webcamPlacement(const VideoMediaOverlay& overlay, int width,
                                               int height, double time,
                                               std::optional<QRectF> inset) {
    if (!overlay.webcamGroupID || !overlay.webcamReveals)
        return std::nullopt;
    const auto& reveals = *overlay.webcamReveals;
    const auto reveal = std::find_if(reveals.begin(), reveals.end(), [time](const auto& r) {
        // The end is exclusive, so of two adjoining reveals the later one applies at the shared
        // moment; if they overlap, the first in the list wins.
        return r.start <= time && time < r.end;
    });
    if (reveal == reveals.end())
        return std::nullopt;
    const double w = width;
    const double h = height;
    QRectF from;
    if (inset) {
        from = *inset;
    } else {
        // The place holds the centre and width as output fractions. Width 0.25 of 1080 pixels is
        // 270, and an aspect ratio of 1.5 makes the height 180.
        const WebcamInsetGeometry place = overlay.webcamInset.value_or(
            WebcamInsetGeometry{overlay.centerX, overlay.centerY, overlay.width});
        const double frameWidth = place.width * w;
        const double frameHeight = frameWidth / overlay.aspectRatio();
        from = QRectF(place.x * w - frameWidth / 2, place.y * h - frameHeight / 2, frameWidth,
                      frameHeight);
    }
    const QRectF canvas = pixels(overlay.canvasViewport.value_or(full), w, h);
    const bool fullFrame = reveal->presentation == WebcamPresentation::fullFrame;
    const double f = fullFrame ? 1 : reveal->coverage;
    // Trims equal margins on opposite sides to keep the centre. Coverage 0.8 of a 1000 × 2000
    // canvas takes 100 and 200 from the sides, leaving 800 × 1600.
    const QRectF to =
        canvas.adjusted((1 - f) * canvas.width() / 2, (1 - f) * canvas.height() / 2,
                        -(1 - f) * canvas.width() / 2, -(1 - f) * canvas.height() / 2);
    const double k = reveal->weight(time);
    // The corner radius is a share of the shorter side, turned into pixels here so that both ends
    // can be mixed.
    const double fromRadius = std::min(from.width(), from.height()) * overlay.cornerRadius;
    const double toRadius =
        fullFrame ? 0 : std::min(to.width(), to.height()) * expandedRevealRadius;
    return WebcamPlacement{QRectF(mix(from.x(), to.x(), k), mix(from.y(), to.y(), k),
                                  mix(from.width(), to.width(), k),
                                  mix(from.height(), to.height(), k)),
                           mix(fromRadius, toRadius, k)};
}

QRectF restingFrame(const VideoMediaOverlay& overlay, int width, int height, double time,
                    std::optional<std::span<const VideoMediaOverlay>> overlays,
                    const ObjectTimes& objectTimes) {
    const double t = timeOf(overlay, time, objectTimes);
    // An output without pixels or a time that is not finite yields the null rectangle, which frame
    // passes on.
    if (width < 1 || height < 1 || !std::isfinite(t))
        return {};
    const double w = width;
    const double h = height;
    QRectF rect;
    if (overlay.mode == VideoMediaMode::pip) {
        const double frameWidth = overlay.width * w;
        const double frameHeight = frameWidth / overlay.aspectRatio();
        rect = QRectF(overlay.centerX * w - frameWidth / 2, overlay.centerY * h - frameHeight / 2,
                      frameWidth, frameHeight);
    } else {
        // Without a list the overlay stands alone, so a block takes its whole viewport.
        const std::span<const VideoMediaOverlay> list =
            overlays.value_or(std::span<const VideoMediaOverlay>(&overlay, 1));
        // Takes the shared time, because it looks up each overlay's own time itself;
        // webcamPlacement below needs the resolved t instead.
        const std::optional<SubjectBox> box = resolvedViewport(overlay, list, time, objectTimes);
        if (!box)
            return {};
        rect = pixels(*box, w, h);
    }
    // The resting rectangle is passed as the inset, so the reveal grows out of the place just
    // computed and webcamInset is not consulted.
    if (const auto placement = webcamPlacement(overlay, width, height, t, rect))
        rect = placement->rect;
    return rect;
}

QRectF frame(const VideoMediaOverlay& overlay, int width, int height, double time,
             std::optional<std::span<const VideoMediaOverlay>> overlays,
             const ObjectTimes& objectTimes) {
    const QRectF rect = restingFrame(overlay, width, height, time, overlays, objectTimes);
    // Without this, the missing rectangle would go through the scaling below as if it were a
    // place.
    if (rect.isNull())
        return rect;
    // Scaling about the centre keeps the overlay in place while it grows: 400 × 300 at scale 0.5
    // becomes 200 × 150 around the same point.
    const double s = overlay.entranceScale(timeOf(overlay, time, objectTimes));
    const QPointF centre = rect.center();
    return QRectF(centre.x() - rect.width() * s / 2, centre.y() - rect.height() * s / 2,
                  rect.width() * s, rect.height() * s);
}

} // namespace morvane::VideoMediaGeometry

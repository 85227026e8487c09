#include "tracking/VideoAutoZoomRenderer.h"

#include "tracking/VideoAutoZoom.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoAutoZoomRenderer {

namespace {

constexpr std::int64_t maximumSide = 32768;

// An edge snapped to the even pixel at or just below it; the 1e-7 comes after the
// multiplication so that a value a hair below an even pixel still lands on it.
double evenEdge(double fraction, double side) {
    return 2 * std::floor(fraction * side * 0.5 + 1e-7);
}

} // namespace

Geometry geometry(std::int64_t width, std::int64_t height, std::span<const VideoAutoZoom> zooms,
                  double at) {
    const Geometry identity{width, height, 0, 0};
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide || zooms.empty() ||
        zooms.size() > VideoAutoZoom::maximumListCount || !std::isfinite(at))
        return identity;
    const auto active = std::find_if(zooms.begin(), zooms.end(), [at](const VideoAutoZoom& zoom) {
        return zoom.enabled && zoom.start <= at && at < zoom.end;
    });
    if (active == zooms.end() || !active->hasRenderableGeometry())
        return identity;
    const VideoAutoZoom::Transform t = active->transform(at);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const auto scaledWidth = static_cast<std::int64_t>(2 * std::ceil(t.scale * w * 0.5));
    const auto scaledHeight = static_cast<std::int64_t>(2 * std::ceil(t.scale * h * 0.5));
    const auto cropX =
        std::min(std::max(static_cast<std::int64_t>(std::floor(-t.x * w)), std::int64_t{0}),
                 scaledWidth - width);
    const auto cropY =
        std::min(std::max(static_cast<std::int64_t>(std::floor(-t.y * h)), std::int64_t{0}),
                 scaledHeight - height);
    return {scaledWidth, scaledHeight, cropX, cropY};
}

std::optional<QRectF> pixelViewport(const VideoAutoZoom& zoom, std::int64_t width,
                                    std::int64_t height, double at,
                                    const std::optional<VerticalReframe>& plan) {
    if (width < 2 || width > maximumSide || height < 2 || height > maximumSide)
        return std::nullopt;
    const std::optional<SubjectBox> viewport = zoom.resolvedViewport(at, plan);
    if (!viewport)
        return std::nullopt;
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double x0 = evenEdge(viewport->x, w);
    const double x1 = evenEdge(viewport->x + viewport->width, w);
    const double y0 = evenEdge(viewport->y, h);
    const double y1 = evenEdge(viewport->y + viewport->height, h);
    const QRectF snapped(x0, y0, std::max(x1 - x0, 2.0), std::max(y1 - y0, 2.0));
    const QRectF result = snapped.intersected(QRectF(0, 0, w, h));
    if (!std::isfinite(result.x()) || !std::isfinite(result.y()) || !(result.width() >= 1) ||
        !(result.height() >= 1))
        return std::nullopt;
    return result;
}

} // namespace morvane::VideoAutoZoomRenderer

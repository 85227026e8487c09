#include "tracking/TrackingReprojectionPlane.h"

#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoAutoZoom.h"

#include <algorithm>
#include <cmath>

namespace morvane::TrackingReprojection {

namespace {

struct CanvasSize {
    double sourceWidth;
    double sourceHeight;
    double width;
    double height;
};

// Completes a plane from its source rectangle S and drawn rectangle D (which give the map) and
// its visible canvas rectangle V, all in pixels. None when the map cannot be inverted.
std::optional<Plane> plane(std::optional<QUuid> id, const QRectF& s, const QRectF& d,
                           const QRectF& v, const CanvasSize& size) {
    const double kx = d.width() / s.width();
    const double ky = d.height() / s.height();
    const Affine transform{kx * size.sourceWidth / size.width, ky * size.sourceHeight / size.height,
                           (d.left() - s.left() * kx) / size.width,
                           (d.top() - s.top() * ky) / size.height};
    const std::optional<Affine> inverse = transform.inverse();
    if (!inverse)
        return std::nullopt;
    const QRectF clip(v.left() / size.width, v.top() / size.height, v.width() / size.width,
                      v.height() / size.height);
    const QRectF source(s.left() / size.sourceWidth, s.top() / size.sourceHeight,
                        s.width() / size.sourceWidth, s.height() / size.sourceHeight);
    QRectF visible = inverse->box(clip).intersected(source);
    if (!usable(visible))
        visible = QRectF();
    return Plane{id, transform, visible, clip};
}

QRectF scaled(const QRectF& r, double sx, double sy) {
    return {r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy};
}

void append(std::vector<Plane>& list, std::optional<Plane> p) {
    if (p)
        list.push_back(*p);
}

} // namespace

std::vector<Plane> planes(const TrackingCanvasState& canvas, double at) {
    const CanvasSize size{
        static_cast<double>(canvas.sourceWidth), static_cast<double>(canvas.sourceHeight),
        static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    const QRectF whole(0, 0, size.width, size.height);
    const QRectF source(0, 0, size.sourceWidth, size.sourceHeight);
    std::vector<Plane> list;
    if (!canvas.plan) {
        if (usable(source) && usable(whole))
            append(list, plane(std::nullopt, source, whole, whole, size));
        return list;
    }
    const VerticalReframe& plan = *canvas.plan;
    const std::optional<VerticalReframe> resolved =
        plan.timelinePlans ? plan.resolved(at) : std::optional<VerticalReframe>(plan);
    if (!resolved) {
        // A gap between montage slices shows the whole source fitted into the canvas.
        const double s = std::min(size.width / size.sourceWidth, size.height / size.sourceHeight);
        const QRectF fitted((size.width - size.sourceWidth * s) * 0.5,
                            (size.height - size.sourceHeight * s) * 0.5, size.sourceWidth * s,
                            size.sourceHeight * s);
        if (usable(source) && usable(fitted) && usable(whole))
            append(list, plane(std::nullopt, source, fitted, whole, size));
        return list;
    }
    const VerticalReframe& r = *resolved;
    const double outputWidth = static_cast<double>(r.outputWidth);
    const double outputHeight = static_cast<double>(r.outputHeight());
    const double sx = size.width / outputWidth;
    const double sy = size.height / outputHeight;
    if (!r.stackedLayout) {
        const QRectF c = r.cropRect(at, false);
        const QRectF crop(std::floor(c.left()), std::floor(c.top()), c.width(), c.height());
        if (usable(crop) && usable(whole))
            append(list, plane(std::nullopt, crop, whole, whole, size));
        return list;
    }
    const StackedLayout& layout = *r.stackedLayout;
    if (layout.smart) {
        for (const SmartPanel& panel : layout.smart->panelsAt(at)) {
            const SmartPanelGeometry g =
                panel.geometry(canvas.sourceWidth, canvas.sourceHeight, r.outputWidth, at);
            const QRectF image = scaled(g.imageRect, sx, sy);
            const QRectF destination = scaled(g.destinationRect, sx, sy);
            if (usable(g.sourceRect) && usable(image) && usable(destination))
                append(list, plane(panel.id, g.sourceRect, image, destination, size));
        }
        return list;
    }
    for (const bool isTop : {true, false}) {
        const double y0 = isTop ? 0 : outputHeight / 2;
        const QRectF s(static_cast<double>(layout.sourceX(isTop, canvas.sourceWidth)), 0,
                       static_cast<double>(StackedLayout::halfWidth(canvas.sourceWidth)),
                       size.sourceHeight);
        const QRectF d =
            scaled(layout.imageRect(isTop, canvas.sourceWidth, canvas.sourceHeight, r.outputWidth)
                       .translated(0, y0),
                   sx, sy);
        const QRectF v = scaled(QRectF(0, y0, outputWidth, outputHeight / 2), sx, sy);
        if (usable(s) && usable(d) && usable(v))
            append(list, plane(isTop ? VideoAutoZoom::legacyTopPanelID
                                     : VideoAutoZoom::legacyBottomPanelID,
                               s, d, v, size));
    }
    return list;
}

} // namespace morvane::TrackingReprojection

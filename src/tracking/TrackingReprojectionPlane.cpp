/*
 * Works out which parts of the source a canvas shows at a given time and where each lands.
 * visitPlanes() picks the layout through planAt(), builds pixel rectangles for each wanted view
 * and has the local plane() turn them into a normalised map, clip and visible source area. The
 * public planes() and plane() are thin callers that differ in which ids they accept and when they
 * stop, so both follow the same drawing order and the same rules for skipping a view.
 */
#include "tracking/TrackingReprojectionPlane.h"

#include "reframe/TimedVerticalReframe.h"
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
    // kx and ky are canvas pixels per source pixel. With a 1600 wide source, S from 400 to 1200
    // and D from 0 to 1000 on a 1000 wide canvas, kx is 1.25, the normalised scale 1.25 · 1600 /
    // 1000 = 2 and the offset -500 / 1000 = -0.5, so source 0.25 lands on 0 and 0.75 on 1.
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
    // The clip mapped back may reach beyond S, where this view draws nothing, so it is cut to S.
    // An empty result becomes the null rectangle, and the plane is still returned.
    QRectF visible = inverse->box(clip).intersected(source);
    if (!usable(visible))
        visible = QRectF();
    return Plane{id, transform, visible, clip};
}

QRectF scaled(const QRectF& r, double sx, double sy) {
    return {r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy};
}

// Offers the views of a canvas at a time in drawing order: `take` gets the plane of each
// usable view whose id `wanted` accepts (the others are not worked out) and returns true to
// stop.
template <class Wanted, class Take>
void visitPlanes(const TrackingCanvasState& canvas, double at, const Wanted& wanted,
                 const Take& take) {
    const CanvasSize size{
        static_cast<double>(canvas.sourceWidth), static_cast<double>(canvas.sourceHeight),
        static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    const QRectF whole(0, 0, size.width, size.height);
    const QRectF source(0, 0, size.sourceWidth, size.sourceHeight);
    // Returns true only when `take` asks to stop; a skipped view returns false, so the panel loops
    // go on to the next one.
    const auto offer = [&](const std::optional<QUuid>& id, const QRectF& s, const QRectF& d,
                           const QRectF& v) {
        if (!usable(s) || !usable(d) || !usable(v))
            return false;
        const std::optional<Plane> p = plane(id, s, d, v, size);
        return p && take(*p);
    };
    if (!canvas.plan) {
        if (wanted(std::nullopt))
            offer(std::nullopt, source, whole, whole);
        return;
    }
    const VerticalReframe* resolved = planAt(*canvas.plan, at);
    if (!resolved) {
        // A gap between montage slices shows the whole source fitted into the canvas.
        const double s = std::min(size.width / size.sourceWidth, size.height / size.sourceHeight);
        // Centred on both axes: a 1920 × 1080 source in a 1080 × 1920 canvas has s = 0.5625 and is
        // drawn 607.5 high from y = 656.25.
        const QRectF fitted((size.width - size.sourceWidth * s) * 0.5,
                            (size.height - size.sourceHeight * s) * 0.5, size.sourceWidth * s,
                            size.sourceHeight * s);
        if (wanted(std::nullopt))
            offer(std::nullopt, source, fitted, whole);
        return;
    }
    const VerticalReframe& r = *resolved;
    const double outputWidth = static_cast<double>(r.outputWidth);
    const double outputHeight = static_cast<double>(r.outputHeight());
    // Layout rectangles are in pixels of the plan's output, which may differ in size from the
    // canvas; these factors convert them.
    const double sx = size.width / outputWidth;
    const double sy = size.height / outputHeight;
    if (!r.stackedLayout) {
        if (!wanted(std::nullopt))
            return;
        const QRectF c = r.cropRect(at, false);
        // Only the origin is rounded down to whole source pixels; the size stays as cropRect gives
        // it.
        const QRectF crop(std::floor(c.left()), std::floor(c.top()), c.width(), c.height());
        offer(std::nullopt, crop, whole, whole);
        return;
    }
    const StackedLayout& layout = *r.stackedLayout;
    if (layout.smart) {
        for (const SmartPanel& panel : layout.smart->panelsAt(at)) {
            // Testing the id before geometry() keeps a lookup of one panel from computing the
            // others.
            if (!wanted(panel.id))
                continue;
            const SmartPanelGeometry g =
                panel.geometry(canvas.sourceWidth, canvas.sourceHeight, r.outputWidth, at);
            if (offer(panel.id, g.sourceRect, scaled(g.imageRect, sx, sy),
                      scaled(g.destinationRect, sx, sy)))
                return;
        }
        return;
    }
    for (const bool isTop : {true, false}) {
        const QUuid id =
            isTop ? VideoAutoZoom::legacyTopPanelID : VideoAutoZoom::legacyBottomPanelID;
        if (!wanted(id))
            continue;
        // Each half takes the full source height. Its image rectangle is shifted by y0 into output
        // coordinates before scaling, while v, the half itself, limits what is seen of it.
        const double y0 = isTop ? 0 : outputHeight / 2;
        const QRectF s(static_cast<double>(layout.sourceX(isTop, canvas.sourceWidth)), 0,
                       static_cast<double>(StackedLayout::halfWidth(canvas.sourceWidth)),
                       size.sourceHeight);
        const QRectF d =
            scaled(layout.imageRect(isTop, canvas.sourceWidth, canvas.sourceHeight, r.outputWidth)
                       .translated(0, y0),
                   sx, sy);
        const QRectF v = scaled(QRectF(0, y0, outputWidth, outputHeight / 2), sx, sy);
        if (offer(id, s, d, v))
            return;
    }
}

} // namespace

std::vector<Plane> planes(const TrackingCanvasState& canvas, double at) {
    std::vector<Plane> list;
    visitPlanes(
        canvas, at, [](const std::optional<QUuid>&) { return true; },
        [&](const Plane& p) {
            // Returning false keeps the visit going through every view.
            list.push_back(p);
            return false;
        });
    return list;
}

std::optional<Plane> plane(const TrackingCanvasState& canvas, double at,
                           const std::optional<QUuid>& id) {
    std::optional<Plane> found;
    visitPlanes(
        canvas, at, [&](const std::optional<QUuid>& candidate) { return candidate == id; },
        [&](const Plane& p) {
            found = p;
            return true;
        });
    return found;
}

// The result points at `plan` or at a plan nested in it, so it must not be used after `plan` is
// changed or destroyed.
const VerticalReframe* planAt(const VerticalReframe& plan, double at) {
    if (!plan.timelinePlans)
        return &plan;
    const std::vector<TimedVerticalReframe>& slices = plan.timelinePlans->vector();
    // NaN would pass both range comparisons, hence the finite test. The slices must be in order of
    // start for these bounds and the search below to hold.
    if (!std::isfinite(at) || slices.empty() || at < slices.front().start || at > slices.back().end)
        return nullptr;
    const TimedVerticalReframe* slice = &slices.back();
    // Slices exclude their end, except that the last one includes it, so the final moment of the
    // montage still has a plan.
    if (at != slices.back().end) {
        const auto after =
            std::upper_bound(slices.begin(), slices.end(), at,
                             [](double t, const TimedVerticalReframe& s) { return t < s.start; });
        // The slice before `after` is the last to start at or before `at`. With slices 0 to 2 and
        // 3 to 5, time 2 finds the first, fails 2 < 2 and falls in the gap; time 3 finds the
        // second.
        if (after == slices.begin() || !(at < std::prev(after)->end))
            return nullptr;
        slice = &*std::prev(after);
    }
    // A slice without a plan gives null just like a gap, and visitPlanes() then draws the fitted
    // whole source.
    return slice->plan ? planAt(*slice->plan, at) : nullptr;
}

} // namespace morvane::TrackingReprojection

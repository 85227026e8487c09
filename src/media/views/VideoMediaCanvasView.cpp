/*
 * Turns pointer drags on the preview into edited copies of a media overlay. update() stores the
 * items and hands the base class one shape for each. For a drag, hold() snapshots the pressed item
 * in `held`, and travel() and step() read that snapshot, so neither may run before hold() has
 * succeeded. edited() does the geometry from the press point and the current point alone, so
 * rounding does not build up from step to step.
 */
#include "media/views/VideoMediaCanvasView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace {

using Kind = VideoMediaCanvasView::Target::Kind;

// A fraction of the picture kept inside it; not a number becomes 0.
double clamped(double value) {
    // The NaN test has to come first: comparisons with NaN are false, so std::max and std::min in
    // this argument order would hand it through.
    return std::isnan(value) ? 0 : std::min(std::max(value, 0.0), 1.0);
}

} // namespace

VideoMediaCanvasView::VideoMediaCanvasView(QWidget* parent)
    : VideoObjectCanvasView(WhileDisabled::masked, parent) {
    setObjectName(QStringLiteral("videoMediaCanvas"));
    update({}, std::nullopt, palette().color(QPalette::Highlight), true);
}

VideoMediaCanvasView::~VideoMediaCanvasView() {
    // Runs here because `held`, `shown` and `change` are destroyed once this body ends, and
    // virtual calls from the base destructor no longer reach hold(), travel() or step().
    finishDragging();
}

void VideoMediaCanvasView::update(std::vector<VideoMediaCanvasItem> items,
                                  std::optional<QUuid> selected, QColor color, bool takesInput) {
    shown = std::move(items);
    std::vector<Shape> shapes;
    shapes.reserve(shown.size());
    for (const VideoMediaCanvasItem& item : shown) {
        const bool pip = item.overlay.mode == VideoMediaMode::pip;
        shapes.push_back(Shape{item.overlay.id, item.displayFrame(), item.displayCorners(),
                               item.pivot(), item.canvas.width() > 0 && item.canvas.height() > 0,
                               pip, true, pip ? Qt::OpenHandCursor : Qt::ArrowCursor});
    }
    setShapes(std::move(shapes), selected, color, takesInput);
    const auto chosen = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
        return selection() && item.overlay.id == *selection();
    });
    describe(QStringLiteral("Медиа на видео: ") +
                 (chosen != shown.end() ? chosen->overlay.name : QString()),
             QStringLiteral("Перетащите медиа или углы рамки. Круг над правым углом поворачивает "
                            "медиа, перекрестие меняет центр."));
}

std::optional<VideoMediaOverlay> VideoMediaCanvasView::edited(const VideoMediaCanvasItem& item,
                                                              const Target& target, QPointF down,
                                                              QPointF point) {
    const VideoMediaOverlay& before = item.overlay;
    const VideoOverlayTransform t = item.transform();
    if (!t.isValid())
        return std::nullopt;
    const QPointF p = item.unzoomed(point);
    const QPointF d = item.unzoomed(down);
    const double dx = p.x() - d.x();
    const double dy = p.y() - d.y();
    VideoMediaOverlay after = before;
    switch (target.kind) {
    case Kind::body:
        if (before.mode != VideoMediaMode::pip)
            return std::nullopt;
        // The centre is a fraction of the canvas, so pixels are divided by its size: a 192-pixel
        // drag on a 1920-pixel canvas moves 0.5 to 0.6.
        after.centerX = clamped(before.centerX + dx / item.canvas.width());
        after.centerY = clamped(before.centerY + dy / item.canvas.height());
        return after;
    case Kind::corner: {
        if (before.mode != VideoMediaMode::pip)
            return std::nullopt;
        // The drag in the overlay's own, unrotated frame.
        const double theta = -t.rotationDegrees * std::numbers::pi / 180;
        // Turns the drag by minus the overlay's rotation. At 90 degrees, a drag of (0, 10) becomes
        // (10, 0), that is, along the overlay's own width.
        const double lx = dx * std::cos(theta) - dy * std::sin(theta);
        const double ly = dx * std::sin(theta) + dy * std::cos(theta);
        // With a 200 by 100 frame, both signs +1 and a local drag of (20, 10), the scale below is
        // (4000 + 1000) / 50000 + 1 = 1.1.
        const QRectF shown = item.displayFrame();
        const double w = shown.width();
        const double h = shown.height();
        // The relative change of the diagonal from the anchor to the dragged corner, keeping
        // the width within 0.02…2 of the picture.
        double s = (lx * xSign(target.corner) * w + ly * ySign(target.corner) * h) /
                       std::max(w * w + h * h, 1.0) +
                   1;
        s = std::min(s, 2 / before.width);
        s = std::max(s, 0.02 / before.width);
        after.width = before.width * s;
        // The anchor corner, pinned and rotated as before, stays where it was.
        const double wf = item.frame.width();
        const double hf = item.frame.height();
        const std::size_t a = oppositeCornerIndex(target.corner);
        // Both sizes are projected from their own top-left, so the difference between p0 and p1,
        // corrected by the half sizes, is how far the centre must move. Unrotated, with the
        // top-left as anchor, wf = 200 and s = 1.1, both x values are 0 and the shift is 110 - 100
        // = 10, half the growth.
        const QPointF p0 = t.projectedCorners(QSizeF(wf, hf))[a];
        const QPointF p1 = t.projectedCorners(QSizeF(s * wf, s * hf))[a];
        after.centerX = clamped(before.centerX +
                                (s * wf / 2 + (p0.x() - wf / 2) - p1.x()) / item.pixels.width());
        after.centerY = clamped(before.centerY +
                                (s * hf / 2 + (p0.y() - hf / 2) - p1.y()) / item.pixels.height());
        return after;
    }
    case Kind::rotate: {
        const QPointF centre = item.rawPivot();
        // The difference of two atan2 angles can pass a half turn: from 170 to -170 degrees gives
        // -340, the same direction as +20, hence the normalizing below.
        const double turn = std::atan2(p.y() - centre.y(), p.x() - centre.x()) -
                            std::atan2(d.y() - centre.y(), d.x() - centre.x());
        VideoOverlayTransform turned = t;
        turned.rotationDegrees = VideoOverlayTransform::normalizedAngle(
            t.rotationDegrees + turn * 180 / std::numbers::pi);
        after.transform = turned;
        return after;
    }
    case Kind::pivot: {
        const QRectF shown = item.displayFrame();
        // The pivot is stored as a fraction of the unrotated frame, so the pointer is made
        // relative to the frame's top-left and taken back through the transform.
        const QPointF unit = t.unprojectedPoint(p - shown.topLeft(), shown.size());
        VideoOverlayTransform moved = t;
        moved.pivotX = clamped(unit.x());
        moved.pivotY = clamped(unit.y());
        after.transform = moved;
        return after;
    }
    }
    return std::nullopt;
}

bool VideoMediaCanvasView::hold(const Target& target, Qt::KeyboardModifiers) {
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const auto& item) { return item.overlay.id == target.id; });
    if (found == shown.end())
        return false;
    // A copy, not a pointer into `shown`: update() may replace that list in the middle of a drag.
    held = *found;
    return true;
}

double VideoMediaCanvasView::travel(QPointF down, QPointF point) const {
    // Measured on the unzoomed picture.
    return VideoObjectCanvasView::travel(held->unzoomed(down), held->unzoomed(point));
}

void VideoMediaCanvasView::step(const Target& target, QPointF down, QPointF point) {
    const std::optional<VideoMediaOverlay> overlay = edited(*held, target, down, point);
    if (overlay && change)
        change(*overlay);
}

} // namespace morvane

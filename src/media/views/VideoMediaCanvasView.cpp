#include "media/views/VideoMediaCanvasView.h"

#include "controls/RotationCursor.h"
#include "core/VideoObjectCanvasGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace G = VideoObjectCanvasGeometry;

namespace {

using Kind = VideoMediaCanvasView::Target::Kind;

// A fraction of the picture kept inside it; not a number becomes 0.
double clamped(double value) {
    return std::isnan(value) ? 0 : std::min(std::max(value, 0.0), 1.0);
}

bool shows(const QRectF& rect) {
    return rect.width() > 0 && rect.height() > 0;
}

} // namespace

VideoMediaCanvasView::VideoMediaCanvasView(QWidget* parent)
    : QWidget(parent), accent(palette().color(QPalette::Highlight)) {
    setObjectName(QStringLiteral("videoMediaCanvas"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    update({}, std::nullopt, accent, true);
}

VideoMediaCanvasView::~VideoMediaCanvasView() {
    finishDragging();
}

void VideoMediaCanvasView::update(std::vector<VideoMediaCanvasItem> items,
                                  std::optional<QUuid> selected, QColor color, bool takesInput) {
    shown = std::move(items);
    selectedID = selected;
    accent = color;
    enabled = takesInput;
    if (drag) {
        const bool listed = std::any_of(shown.begin(), shown.end(), [&](const auto& item) {
            return item.overlay.id == drag->item.overlay.id;
        });
        if (!enabled || !listed)
            finishDragging();
    }
    const VideoMediaCanvasItem* chosen = selectedItem();
    setAccessibleName(QStringLiteral("Медиа на видео: ") +
                      (chosen ? chosen->overlay.name : QString()));
    setAccessibleDescription(
        QStringLiteral("Перетащите медиа или углы рамки. Круг над правым углом поворачивает "
                       "медиа, перекрестие меняет центр."));
    refreshPointer();
    QWidget::update();
}

const VideoMediaCanvasItem* VideoMediaCanvasView::selectedItem() const {
    if (!selectedID)
        return nullptr;
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
        return item.overlay.id == *selectedID;
    });
    return found == shown.end() ? nullptr : &*found;
}

std::optional<VideoMediaCanvasView::Target> VideoMediaCanvasView::target(QPointF point) const {
    if (!enabled || !QRectF(rect()).contains(point))
        return std::nullopt;
    if (const VideoMediaCanvasItem* item = selectedItem()) {
        const QUuid id = item->overlay.id;
        const std::array<QPointF, 4> corners = item->displayCorners();
        if (G::hit(point, G::rotationHandle(corners), hitSize))
            return Target{Kind::rotate, id};
        if (G::hit(point, item->pivot(), pivotHitSize))
            return Target{Kind::pivot, id};
        if (item->overlay.mode == VideoMediaMode::pip)
            for (const VideoTextResizeCorner corner : allVideoTextResizeCorners)
                if (G::hit(point, corners[cornerIndex(corner)], hitSize))
                    return Target{Kind::corner, id, corner};
    }
    for (auto item = shown.rbegin(); item != shown.rend(); ++item) {
        if (!shows(item->displayFrame()))
            continue;
        const std::array<QPointF, 4> corners = item->displayCorners();
        if (G::path(corners).contains(point))
            return Target{Kind::body, item->overlay.id};
    }
    return std::nullopt;
}

QRegion VideoMediaCanvasView::clickableRegion() const {
    // Grown by 2 points, so that the edges of the strokes take the pointer too.
    constexpr double margin = 2;
    QRegion region;
    if (!enabled)
        return region;
    for (const VideoMediaCanvasItem& item : shown)
        if (shows(item.displayFrame()))
            region += G::outlineRegion(item.displayCorners(), margin);
    if (const VideoMediaCanvasItem* item = selectedItem()) {
        const std::array<QPointF, 4> corners = item->displayCorners();
        region += G::circleRegion(G::rotationHandle(corners), hitSize + 2 * margin);
        region += G::circleRegion(item->pivot(), pivotHitSize + 2 * margin);
        if (item->overlay.mode == VideoMediaMode::pip)
            for (const QPointF& corner : corners)
                region += G::circleRegion(corner, hitSize + 2 * margin);
    }
    return region & rect();
}

void VideoMediaCanvasView::refreshPointer() {
    const QRegion clickable = clickableRegion();
    // An empty mask would clear the mask: this one lies outside the view.
    setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
    if (!drag)
        updateCursor(mapFromGlobal(QCursor::pos()));
}

void VideoMediaCanvasView::updateCursor(QPointF point) {
    if (!enabled || !QRectF(rect()).contains(point)) {
        unsetCursor();
        return;
    }
    // As rectangles laid in this order, the last one under the pointer wins: every body's
    // unzoomed display rectangle, then the selected overlay's corners, rotation handle and
    // centre.
    std::optional<QCursor> chosen;
    const auto square = [&](QPointF center, double side) {
        return QRectF(center.x() - side / 2, center.y() - side / 2, side, side).contains(point);
    };
    for (const VideoMediaCanvasItem& item : shown) {
        const QRectF frame = item.displayFrame();
        if (shows(frame) && frame.contains(point))
            chosen = QCursor(item.overlay.mode == VideoMediaMode::pip ? Qt::OpenHandCursor
                                                                      : Qt::ArrowCursor);
    }
    if (const VideoMediaCanvasItem* item = selectedItem()) {
        const std::array<QPointF, 4> corners = item->displayCorners();
        if (item->overlay.mode == VideoMediaMode::pip)
            for (const VideoTextResizeCorner corner : allVideoTextResizeCorners)
                if (square(corners[cornerIndex(corner)], hitSize))
                    chosen = QCursor(Qt::CrossCursor);
        if (square(G::rotationHandle(corners), hitSize))
            chosen = rotationCursor();
        if (square(item->pivot(), pivotHitSize))
            chosen = QCursor(Qt::CrossCursor);
    }
    if (chosen)
        setCursor(*chosen);
    else
        unsetCursor();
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
        after.centerX = clamped(before.centerX + dx / item.canvas.width());
        after.centerY = clamped(before.centerY + dy / item.canvas.height());
        return after;
    case Kind::corner: {
        if (before.mode != VideoMediaMode::pip)
            return std::nullopt;
        // The drag in the overlay's own, unrotated frame.
        const double theta = -t.rotationDegrees * std::numbers::pi / 180;
        const double lx = dx * std::cos(theta) - dy * std::sin(theta);
        const double ly = dx * std::sin(theta) + dy * std::cos(theta);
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

void VideoMediaCanvasView::startDragging(QPointF point) {
    finishDragging();
    const std::optional<Target> hit = target(point);
    if (!hit)
        return;
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const auto& item) { return item.overlay.id == hit->id; });
    if (found == shown.end())
        return;
    drag = Drag{*found, *hit, point, false};
    if (select)
        select(hit->id);
}

void VideoMediaCanvasView::continueDragging(QPointF point) {
    if (!enabled || !drag || !(drag->item.canvas.width() > 0) || !(drag->item.canvas.height() > 0))
        return;
    // The callbacks may update the canvas and close the drag: work on a copy.
    const Drag current = *drag;
    if (!current.began) {
        const QPointF p = current.item.unzoomed(point);
        const QPointF d = current.item.unzoomed(current.down);
        if (std::hypot(p.x() - d.x(), p.y() - d.y()) < dragThreshold)
            return;
        drag->began = true;
        if (begin)
            begin();
        if (!drag)
            return;
    }
    const std::optional<VideoMediaOverlay> overlay =
        edited(current.item, current.target, current.down, point);
    if (overlay && change)
        change(*overlay);
}

void VideoMediaCanvasView::finishDragging() {
    if (!drag)
        return;
    const bool began = drag->began;
    drag.reset();
    if (began && end)
        end();
}

void VideoMediaCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    startDragging(event->position());
    if (!drag)
        event->ignore();
}

void VideoMediaCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (drag && (event->buttons() & Qt::LeftButton)) {
        continueDragging(event->position());
        return;
    }
    updateCursor(event->position());
}

void VideoMediaCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag)
        return;
    if (drag->began)
        continueDragging(event->position());
    finishDragging();
    updateCursor(event->position());
}

void VideoMediaCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshPointer();
}

void VideoMediaCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto tinted = [&](double alpha) {
        QColor color = accent;
        color.setAlphaF(float(alpha));
        return color;
    };
    for (const VideoMediaCanvasItem& item : shown) {
        if (!shows(item.displayFrame()))
            continue;
        const bool chosen = selectedID == item.overlay.id;
        painter.setPen(QPen(tinted(chosen ? 0.95 : 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(G::path(item.displayCorners()));
    }
    const VideoMediaCanvasItem* item = selectedItem();
    if (!item)
        return;
    const std::array<QPointF, 4> corners = item->displayCorners();
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::white);
    if (item->overlay.mode == VideoMediaMode::pip)
        for (const VideoTextResizeCorner corner : allVideoTextResizeCorners) {
            const QPointF c = corners[cornerIndex(corner)];
            painter.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8));
        }
    const QPointF handle = G::rotationHandle(corners);
    painter.drawLine(corners[1], handle);
    painter.drawEllipse(handle, 6.0, 6.0);
    const QPointF centre = item->pivot();
    painter.setPen(QPen(accent, 1.5));
    painter.drawLine(centre - QPointF(6, 0), centre + QPointF(6, 0));
    painter.drawLine(centre - QPointF(0, 6), centre + QPointF(0, 6));
}

} // namespace morvane

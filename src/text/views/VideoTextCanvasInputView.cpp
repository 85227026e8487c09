#include "text/views/VideoTextCanvasInputView.h"

#include "controls/RotationCursor.h"
#include "core/VideoObjectCanvasGeometry.h"
#include "text/VideoTextResizeSession.h"
#include "text/render/VideoTextRenderer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace G = VideoObjectCanvasGeometry;

namespace {

using Kind = VideoTextCanvasInputView::Target::Kind;

// A fraction of the box kept inside it; not a number becomes 0.
double clamped(double value) {
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

bool shows(const QRectF& rect) {
    return rect.width() > 0 && rect.height() > 0;
}

QRectF square(QPointF center, double side) {
    return {center.x() - side / 2, center.y() - side / 2, side, side};
}

// The untransformed pixel frame of a text at the item's output size and time.
QRect pixelFrame(const VideoTextOverlay& text, const VideoTextCanvasItem& item) {
    return VideoTextRenderer::baseFrame(text, int(item.pixels.width()), int(item.pixels.height()),
                                        item.time);
}

// The text scaled by a corner drag of (lx, ly) view points in its own axes. With a transform
// the opposite corner also stays where it is shown: the pin and the turn move it when the box
// changes size, so the text is moved back by as much. The renderer places a box on whole pixels
// (its origin floored), so the corner is aimed at the nearest whole pixel: it then stays within
// half a pixel, where aiming at the exact point would leave it up to a pixel off.
VideoTextOverlay resized(const VideoTextCanvasItem& item, VideoTextResizeCorner corner, double lx,
                         double ly) {
    const VideoTextOverlay& before = item.overlay;
    VideoTextResizeSession session;
    session.overlay = before;
    session.corner = corner;
    session.frame = item.frame;
    session.canvas = item.pixels;
    session.time = item.time;
    const QPointF translation(item.pixels.width() * lx / item.canvas.width(),
                              item.pixels.height() * ly / item.canvas.height());
    const VideoTextOverlay scaled =
        session.resized(translation, [&item](const VideoTextOverlay& candidate) {
            return QSizeF(pixelFrame(candidate, item).size());
        });
    if (!before.transform || before.transform->isIdentity() || scaled == before)
        return scaled;
    const VideoOverlayTransform& t = *before.transform;
    const QRectF after = pixelFrame(scaled, item);
    const std::size_t k = oppositeCornerIndex(corner);
    const QPointF p = t.projectedCorners(item.frame.size())[k];
    const QPointF q = t.projectedCorners(after.size())[k];
    const QPointF offset(std::round(item.frame.left() + p.x() - q.x()) - after.left(),
                         std::round(item.frame.top() + p.y() - q.y()) - after.top());
    const QPointF centre = scaled.center(item.time, false);
    return scaled.positioned(centre.x() + offset.x() / item.pixels.width(),
                             centre.y() + offset.y() / item.pixels.height(), item.time);
}

} // namespace

VideoTextCanvasInputView::VideoTextCanvasInputView(QWidget* parent)
    : QWidget(parent), accent(palette().color(QPalette::Highlight)) {
    setObjectName(QStringLiteral("videoTextCanvas"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    update({}, std::nullopt, accent, true, true);
}

VideoTextCanvasInputView::~VideoTextCanvasInputView() {
    finishDragging();
}

void VideoTextCanvasInputView::update(std::vector<VideoTextCanvasItem> items,
                                      std::optional<QUuid> selected, QColor color, bool takesInput,
                                      bool offersTransforms) {
    shown = std::move(items);
    selectedID = selected;
    accent = color;
    enabled = takesInput;
    transforms = offersTransforms;
    if (drag) {
        const bool listed = std::any_of(shown.begin(), shown.end(), [&](const auto& item) {
            return item.overlay.id == drag->item.overlay.id;
        });
        if (!enabled || !listed)
            finishDragging();
    }
    const VideoTextCanvasItem* chosen = selectedItem();
    setAccessibleName(QStringLiteral("Текст на видео: ") +
                      (chosen ? chosen->overlay.text : QString()));
    setAccessibleDescription(
        transforms ? QStringLiteral("Перетащите текст или углы рамки. Круг над правым углом "
                                    "поворачивает текст, перекрестие меняет центр. Ctrl с "
                                    "углом меняет перспективу.")
                   : QStringLiteral("Перетащите блок или углы рамки."));
    refreshPointer();
    QWidget::update();
}

const VideoTextCanvasItem* VideoTextCanvasInputView::selectedItem() const {
    if (!selectedID)
        return nullptr;
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
        return item.overlay.id == *selectedID;
    });
    return found == shown.end() ? nullptr : &*found;
}

const VideoTextCanvasItem* VideoTextCanvasInputView::handledItem() const {
    const VideoTextCanvasItem* item = selectedItem();
    return item && shows(item->displayFrame()) ? item : nullptr;
}

std::optional<VideoTextCanvasInputView::Target>
VideoTextCanvasInputView::target(QPointF point) const {
    if (!enabled || !QRectF(rect()).contains(point))
        return std::nullopt;
    if (const VideoTextCanvasItem* item = handledItem()) {
        const QUuid id = item->overlay.id;
        const std::array<QPointF, 4> corners = item->displayCorners();
        if (transforms) {
            if (G::hit(point, G::rotationHandle(corners), hitSize))
                return Target{Kind::rotate, id};
            if (G::hit(point, item->pivot(), pivotHitSize))
                return Target{Kind::pivot, id};
        }
        for (const VideoTextResizeCorner corner : allVideoTextResizeCorners)
            if (G::hit(point, corners[cornerIndex(corner)], hitSize))
                return Target{Kind::corner, id, corner};
    }
    for (auto item = shown.rbegin(); item != shown.rend(); ++item) {
        if (!shows(item->displayFrame()))
            continue;
        if (G::path(item->displayCorners()).contains(point))
            return Target{Kind::body, item->overlay.id};
    }
    return std::nullopt;
}

QRegion VideoTextCanvasInputView::clickableRegion() const {
    // Grown by 2 points, so that the edges of the strokes take the pointer too.
    constexpr double margin = 2;
    QRegion region;
    if (!enabled)
        return region;
    for (const VideoTextCanvasItem& item : shown)
        if (shows(item.displayFrame()))
            region += G::outlineRegion(item.displayCorners(), margin);
    if (const VideoTextCanvasItem* item = handledItem()) {
        const std::array<QPointF, 4> corners = item->displayCorners();
        if (transforms) {
            region += G::circleRegion(G::rotationHandle(corners), hitSize + 2 * margin);
            region += G::circleRegion(item->pivot(), pivotHitSize + 2 * margin);
        }
        for (const QPointF& corner : corners)
            region += G::circleRegion(corner, hitSize + 2 * margin);
    }
    return region & rect();
}

void VideoTextCanvasInputView::refreshPointer() {
    // A disabled canvas draws everything and takes nothing: no mask, transparent to the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    if (!enabled) {
        clearMask();
        unsetCursor();
        return;
    }
    const QRegion clickable = clickableRegion();
    // An empty region would clear the mask: this one lies outside the view.
    setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
    if (!drag)
        updateCursor(mapFromGlobal(QCursor::pos()));
}

std::optional<QCursor> VideoTextCanvasInputView::cursorAt(QPointF point) const {
    if (!enabled || !QRectF(rect()).contains(point))
        return std::nullopt;
    // As rectangles laid in this order, the last one under the pointer wins: every body's
    // untransformed display rectangle, then the selected text's corners, rotation handle and
    // centre.
    std::optional<QCursor> chosen;
    for (const VideoTextCanvasItem& item : shown) {
        const QRectF frame = item.displayFrame();
        if (shows(frame) && frame.contains(point))
            chosen = QCursor(Qt::OpenHandCursor);
    }
    if (const VideoTextCanvasItem* item = handledItem()) {
        const std::array<QPointF, 4> corners = item->displayCorners();
        for (const QPointF& corner : corners)
            if (square(corner, hitSize).contains(point))
                chosen = QCursor(Qt::CrossCursor);
        if (transforms) {
            if (square(G::rotationHandle(corners), hitSize).contains(point))
                chosen = rotationCursor();
            if (square(item->pivot(), pivotHitSize).contains(point))
                chosen = QCursor(Qt::CrossCursor);
        }
    }
    return chosen;
}

void VideoTextCanvasInputView::updateCursor(QPointF point) {
    if (const std::optional<QCursor> chosen = cursorAt(point))
        setCursor(*chosen);
    else
        unsetCursor();
}

std::optional<VideoTextOverlay> VideoTextCanvasInputView::edited(const VideoTextCanvasItem& item,
                                                                 const Target& target,
                                                                 bool perspective, QPointF down,
                                                                 QPointF point) {
    const VideoTextOverlay& before = item.overlay;
    const VideoOverlayTransform t = item.transform();
    if (!t.isValid() || !(item.canvas.width() > 0) || !(item.canvas.height() > 0))
        return std::nullopt;
    const double dx = point.x() - down.x();
    const double dy = point.y() - down.y();
    switch (target.kind) {
    case Kind::body: {
        const QPointF c = before.center(item.time, false);
        return before.positioned(c.x() + dx / item.canvas.width(),
                                 c.y() + dy / item.canvas.height(), item.time);
    }
    case Kind::corner: {
        // The drag in the text's own, unturned axes.
        const double theta = t.rotationDegrees * std::numbers::pi / 180;
        const double lx = dx * std::cos(theta) + dy * std::sin(theta);
        const double ly = -dx * std::sin(theta) + dy * std::cos(theta);
        if (!perspective)
            return resized(item, target.corner, lx, ly);
        const QRectF shown = item.displayFrame();
        std::vector<VideoOverlayTransform::Point> pinned =
            t.corners.value_or(VideoOverlayTransform::unitCorners());
        VideoOverlayTransform::Point& moved = pinned[cornerIndex(target.corner)];
        moved.x += lx / std::max(shown.width(), 1.0);
        moved.y += ly / std::max(shown.height(), 1.0);
        VideoOverlayTransform pin = t;
        pin.corners = std::move(pinned);
        if (!pin.isValid())
            return std::nullopt;
        VideoTextOverlay after = before;
        after.transform = pin;
        return after;
    }
    case Kind::rotate: {
        const QPointF q = item.pivot();
        const double turn = std::atan2(point.y() - q.y(), point.x() - q.x()) -
                            std::atan2(down.y() - q.y(), down.x() - q.x());
        VideoOverlayTransform turned = t;
        turned.rotationDegrees = VideoOverlayTransform::normalizedAngle(
            t.rotationDegrees + turn * 180 / std::numbers::pi);
        VideoTextOverlay after = before;
        after.transform = turned;
        return after;
    }
    case Kind::pivot: {
        const QRectF shown = item.displayFrame();
        const QPointF unit = t.unprojectedPoint(point - shown.topLeft(), shown.size());
        VideoOverlayTransform centred = t;
        centred.pivotX = clamped(unit.x());
        centred.pivotY = clamped(unit.y());
        VideoTextOverlay after = before;
        after.transform = centred;
        return after;
    }
    }
    return std::nullopt;
}

void VideoTextCanvasInputView::startDragging(QPointF point, bool perspective) {
    finishDragging();
    const std::optional<Target> hit = target(point);
    if (!hit)
        return;
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const auto& item) { return item.overlay.id == hit->id; });
    if (found == shown.end())
        return;
    drag = Drag{*found, *hit, perspective && transforms, point, false};
    if (select)
        select(hit->id);
}

void VideoTextCanvasInputView::continueDragging(QPointF point) {
    if (!enabled || !drag || !(drag->item.canvas.width() > 0) || !(drag->item.canvas.height() > 0))
        return;
    // The callbacks may update the canvas and close the drag: work on a copy.
    const Drag current = *drag;
    if (!current.began) {
        const QPointF d = point - current.down;
        if (std::hypot(d.x(), d.y()) < dragThreshold)
            return;
        drag->began = true;
        if (begin)
            begin();
        if (!drag)
            return;
    }
    const std::optional<VideoTextOverlay> overlay =
        edited(current.item, current.target, current.perspective, current.down, point);
    if (overlay && change)
        change(*overlay);
}

void VideoTextCanvasInputView::finishDragging() {
    if (!drag)
        return;
    const bool began = drag->began;
    drag.reset();
    if (began && end)
        end();
}

void VideoTextCanvasInputView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    startDragging(event->position(), event->modifiers().testFlag(Qt::ControlModifier));
    if (!drag)
        event->ignore();
}

void VideoTextCanvasInputView::mouseMoveEvent(QMouseEvent* event) {
    if (drag && (event->buttons() & Qt::LeftButton)) {
        continueDragging(event->position());
        return;
    }
    updateCursor(event->position());
}

void VideoTextCanvasInputView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag)
        return;
    if (drag->began)
        continueDragging(event->position());
    finishDragging();
    updateCursor(event->position());
}

void VideoTextCanvasInputView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshPointer();
}

void VideoTextCanvasInputView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto tinted = [&](double alpha) {
        QColor color = accent;
        color.setAlphaF(float(alpha));
        return color;
    };
    for (const VideoTextCanvasItem& item : shown) {
        if (!shows(item.displayFrame()))
            continue;
        const bool chosen = selectedID == item.overlay.id;
        painter.setPen(QPen(tinted(chosen ? 0.95 : 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(G::path(item.displayCorners()));
    }
    const VideoTextCanvasItem* item = handledItem();
    if (!item)
        return;
    const std::array<QPointF, 4> corners = item->displayCorners();
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::white);
    for (const QPointF& corner : corners)
        painter.drawRect(square(corner, 8));
    if (!transforms)
        return;
    const QPointF handle = G::rotationHandle(corners);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(corners[1], handle);
    painter.setBrush(Qt::white);
    painter.drawEllipse(handle, 6.0, 6.0);
    const QPointF centre = item->pivot();
    painter.setPen(QPen(accent, 1.5));
    painter.drawLine(centre - QPointF(6, 0), centre + QPointF(6, 0));
    painter.drawLine(centre - QPointF(0, 6), centre + QPointF(0, 6));
}

} // namespace morvane

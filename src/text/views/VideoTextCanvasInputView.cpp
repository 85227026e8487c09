/*
 * Turns pointer drags over the texts on a video into edited copies of those texts. update() keeps
 * the items and hands the base view a shape for each; hold() copies the grabbed item, and step()
 * computes a new text from that copy and passes it to the change callback. Each step starts from
 * the held copy and the full distance since the press, so rounding does not add up over a drag.
 * hold() must have succeeded before step(), which reads the held item without a check.
 */
#include "text/views/VideoTextCanvasInputView.h"

#include "text/VideoTextResizeSession.h"
#include "text/render/VideoTextRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {

namespace {

using Kind = VideoTextCanvasInputView::Target::Kind;

// A fraction of the box kept inside it; not a number becomes 0.
double clamped(double value) {
    // std::clamp hands a NaN back unchanged, so it has to be caught first.
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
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
    // From view points to output pixels: on a canvas 360 points wide showing 1080 pixels, a drag
    // of 10 points is 30 pixels.
    const QPointF translation(item.pixels.width() * lx / item.canvas.width(),
                              item.pixels.height() * ly / item.canvas.height());
    const VideoTextOverlay scaled =
        session.resized(translation, [&item](const VideoTextOverlay& candidate) {
            return QSizeF(pixelFrame(candidate, item).size());
        });
    // Without a transform the session's result stands as it is. A drag that changed nothing also
    // returns here, so the rounding below cannot nudge the text.
    if (!before.transform || before.transform->isIdentity() || scaled == before)
        return scaled;
    const VideoOverlayTransform& t = *before.transform;
    const QRectF after = pixelFrame(scaled, item);
    const std::size_t k = oppositeCornerIndex(corner);
    const QPointF p = t.projectedCorners(item.frame.size())[k];
    const QPointF q = t.projectedCorners(after.size())[k];
    // p and q are the opposite corner within the old and the new box. With the old left edge at
    // 100, p.x = -5 and q.x = -8.4, the new left edge should be 103.4 and is rounded to 103; if
    // the scaled box sits at 100, the text moves by 3 pixels.
    const QPointF offset(std::round(item.frame.left() + p.x() - q.x()) - after.left(),
                         std::round(item.frame.top() + p.y() - q.y()) - after.top());
    const QPointF centre = scaled.center(item.time, false);
    return scaled.positioned(centre.x() + offset.x() / item.pixels.width(),
                             centre.y() + offset.y() / item.pixels.height(), item.time);
}

} // namespace

VideoTextCanvasInputView::VideoTextCanvasInputView(QWidget* parent)
    : VideoObjectCanvasView(WhileDisabled::transparent, parent) {
    setObjectName(QStringLiteral("videoTextCanvas"));
    setFocusPolicy(Qt::ClickFocus);
    update({}, std::nullopt, palette().color(QPalette::Highlight), true, true);
}

// The drag is ended here because this class's members and overrides are already gone when the base
// destructor runs.
VideoTextCanvasInputView::~VideoTextCanvasInputView() {
    finishDragging();
}

void VideoTextCanvasInputView::update(std::vector<VideoTextCanvasItem> items,
                                      std::optional<QUuid> selected, QColor color, bool takesInput,
                                      bool offersTransforms) {
    shown = std::move(items);
    transforms = offersTransforms;
    std::vector<Shape> shapes;
    shapes.reserve(shown.size());
    for (const VideoTextCanvasItem& item : shown) {
        const QRectF frame = item.displayFrame();
        // Only a text drawn with an area shows handles.
        const bool handled = frame.width() > 0 && frame.height() > 0;
        shapes.push_back(Shape{item.overlay.id, frame, item.displayCorners(), item.pivot(),
                               item.canvas.width() > 0 && item.canvas.height() > 0, handled,
                               handled && transforms, Qt::OpenHandCursor});
    }
    setShapes(std::move(shapes), selected, color, takesInput);
    // The description follows selection(), so it is read only after setShapes has received the new
    // one.
    const auto chosen = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
        return selection() && item.overlay.id == *selection();
    });
    describe(QStringLiteral("Текст на видео: ") +
                 (chosen != shown.end() ? chosen->overlay.text : QString()),
             transforms ? QStringLiteral("Перетащите текст или углы рамки. Круг над правым углом "
                                         "поворачивает текст, перекрестие меняет центр. Ctrl с "
                                         "углом меняет перспективу.")
                        : QStringLiteral("Перетащите блок или углы рамки."));
}

// Works out the text for one pointer position and leaves the item untouched. No value means the
// position gives no usable change.
std::optional<VideoTextOverlay> VideoTextCanvasInputView::edited(const VideoTextCanvasItem& item,
                                                                 const Target& target,
                                                                 bool perspective, QPointF down,
                                                                 QPointF point) {
    const VideoTextOverlay& before = item.overlay;
    const VideoOverlayTransform t = item.transform();
    // Written as !(x > 0) so that a NaN size is refused along with zero and negative ones; the
    // cases below divide by the canvas size.
    if (!t.isValid() || !(item.canvas.width() > 0) || !(item.canvas.height() > 0))
        return std::nullopt;
    const double dx = point.x() - down.x();
    const double dy = point.y() - down.y();
    switch (target.kind) {
    case Kind::body: {
        // Centres are fractions of the picture: 36 points on a canvas 360 wide move the text by
        // 0.1.
        const QPointF c = before.center(item.time, false);
        return before.positioned(c.x() + dx / item.canvas.width(),
                                 c.y() + dy / item.canvas.height(), item.time);
    }
    case Kind::corner: {
        // The drag in the text's own, unturned axes.
        const double theta = t.rotationDegrees * std::numbers::pi / 180;
        // Turns the drag back by the text's angle. For a text turned 90 degrees, a drag of 10
        // straight down gives lx = 10 and ly = 0, a pull along its own width.
        const double lx = dx * std::cos(theta) + dy * std::sin(theta);
        const double ly = -dx * std::sin(theta) + dy * std::cos(theta);
        if (!perspective)
            return resized(item, target.corner, lx, ly);
        const QRectF shown = item.displayFrame();
        std::vector<VideoOverlayTransform::Point> pinned =
            t.corners.value_or(VideoOverlayTransform::unitCorners());
        // Only the dragged corner moves, in fractions of the shown box: 20 points on a width of
        // 200 add 0.1. The floor of 1 avoids dividing by zero for an empty box.
        VideoOverlayTransform::Point& moved = pinned[cornerIndex(target.corner)];
        moved.x += lx / std::max(shown.width(), 1.0);
        moved.y += ly / std::max(shown.height(), 1.0);
        VideoOverlayTransform pin = t;
        pin.corners = std::move(pinned);
        // A pin the transform rejects yields nothing, so the text keeps the last accepted shape
        // while the pointer goes on.
        if (!pin.isValid())
            return std::nullopt;
        VideoTextOverlay after = before;
        after.transform = pin;
        return after;
    }
    case Kind::rotate: {
        const QPointF q = item.pivot();
        // The turn is the change of the pointer's angle around the pivot. atan2 jumps at 180
        // degrees: from 170 to -170 it gives -340, the same turn as +20, which is why the sum is
        // normalized.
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
        // Maps the pointer back through the turn and the corner pin, as they were at the press, to
        // a fraction of the plain box. Clamping keeps the pivot inside it.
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

// Copies the item, so an update() during the drag does not change what the steps start from. Ctrl
// is read only here; pressing or releasing it later does not switch modes. False means the target
// is no longer shown.
bool VideoTextCanvasInputView::hold(const Target& target, Qt::KeyboardModifiers modifiers) {
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const auto& item) { return item.overlay.id == target.id; });
    if (found == shown.end())
        return false;
    held = *found;
    perspective = modifiers.testFlag(Qt::ControlModifier) && transforms;
    return true;
}

// `down` stays the press point, so each result replaces the previous one instead of adding to it.
void VideoTextCanvasInputView::step(const Target& target, QPointF down, QPointF point) {
    const std::optional<VideoTextOverlay> overlay = edited(*held, target, perspective, down, point);
    if (overlay && change)
        change(*overlay);
}

} // namespace morvane

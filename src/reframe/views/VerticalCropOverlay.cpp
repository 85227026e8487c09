/*
 * Draws the crop window of the current vertical plan over the video and turns a drag of that
 * window into manual crop positions. Painting and hit testing both start from `shownPlan`, which
 * is looked up anew at the current time, and go through `pictureRect` and `windowRect` to widget
 * coordinates. A press only stores its point; the first move that is long enough opens the drag
 * with `beginManualCropDrag`, later moves send new centres, and `endDrag` closes it. `pressPoint`
 * and `dragOrigin` hold that state, and the end call is made only if the drag was really opened.
 */
#include "reframe/views/VerticalCropOverlay.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace morvane {

namespace {

// In widget pixels. A plain click, or a shake of the hand below this, opens no drag and so sets no
// crop position.
constexpr double minimumDragDistance = 2;

} // namespace

VerticalCropOverlay::VerticalCropOverlay(EditorViewModel& model,
                                         const ReframeComponents& reframeComponents,
                                         QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("verticalCropOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Предпросмотр вертикальной рамки 9:16"));
    model.subscribe({Topic::document, Topic::selection, Topic::transport}, this, [this] {
        // The pointer and the tip are set only when they change: this runs with every tick of
        // the playhead while playing.
        const bool editable = canEdit();
        const Qt::CursorShape shape = editable ? Qt::OpenHandCursor : Qt::ArrowCursor;
        // Until a cursor is set, `cursor()` returns the parent's, which may happen to have the
        // wanted shape. The attribute tells whether this widget has one of its own.
        if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape)
            setCursor(shape);
        const QString tip = editable ? QStringLiteral("Перетащите рамку: положение сохранится как "
                                                      "ключ в текущем кадре.")
                                     : QString();
        if (toolTip() != tip)
            setToolTip(tip);
        // Needed even when cursor and tip stay the same, because the window moves with the
        // playhead.
        update();
    });
}

// Prefers the plan resolved for the current time and falls back to the selection's plan as a
// whole. It returns a copy, so callers can hold it while the model changes.
std::optional<VerticalReframe> VerticalCropOverlay::shownPlan() const {
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (!plan)
        return std::nullopt;
    std::optional<VerticalReframe> piece = plan->resolved(model.currentTime);
    return piece ? piece : plan;
}

bool VerticalCropOverlay::canEdit() const {
    return reframe.vertical.canEditManualCrop();
}

// The tighter side limits the fit. A 1920 × 1080 source in an 800 × 600 view gives w = min(1066.7,
// 800) = 800 and h = min(450, 600) = 450, placed at (0, 75).
QRectF VerticalCropOverlay::pictureRect() const {
    const std::optional<VerticalReframe> plan = shownPlan();
    if (!plan || plan->sourceWidth <= 0 || plan->sourceHeight <= 0)
        return {};
    const double aspect = double(plan->sourceWidth) / double(plan->sourceHeight);
    const double w = std::min(aspect * height(), double(width()));
    const double h = std::min(width() / aspect, double(height()));
    return {(width() - w) * 0.5, (height() - h) * 0.5, w, h};
}

QRectF VerticalCropOverlay::windowRect() const {
    const std::optional<VerticalReframe> plan = shownPlan();
    const QRectF picture = pictureRect();
    // An empty picture also covers a source size of zero, so the divisions below have a positive
    // divisor.
    if (!plan || picture.isEmpty())
        return {};
    const QRectF crop = plan->cropRect(model.currentTime, false);
    const double sw = double(plan->sourceWidth);
    const double sh = double(plan->sourceHeight);
    // Scales from source pixels to the shown picture: with a 1920 wide source shown 960 wide at x
    // 0, a crop starting at 640 and 608 wide is drawn from 320, 304 wide.
    return {picture.x() + picture.width() * (crop.x() / sw),
            picture.y() + picture.height() * (crop.y() / sh), crop.width() / sw * picture.width(),
            crop.height() / sh * picture.height()};
}

bool VerticalCropOverlay::isManualLook() const {
    const std::optional<VerticalReframe> plan = shownPlan();
    return plan && std::any_of(plan->manualRanges.begin(), plan->manualRanges.end(),
                               [this](const ManualReframeRange& range) {
                                   return range.contains(model.currentTime);
                               });
}

double VerticalCropOverlay::outlineWidth() const {
    return canEdit() ? 2.5 : 1.5;
}

void VerticalCropOverlay::paintEvent(QPaintEvent*) {
    const QRectF picture = pictureRect();
    const QRectF window = windowRect();
    if (picture.isEmpty() || model.playback().isFullScreenPlayback)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shade;
    // With the odd-even rule the picture is counted once and the window inside it twice, so the
    // shade leaves the window clear.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(picture);
    shade.addRect(window);
    painter.fillPath(shade, QColor(0, 0, 0, int(0.7 * 255)));

    const bool manual = isManualLook();
    const QColor accent = manual ? EditorTheme::manualAccent() : EditorTheme::accent();
    const double line = outlineWidth();
    painter.setPen(QPen(EditorTheme::withOpacity(accent, 0.9), line));
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the window's border.
    painter.drawRect(window.adjusted(line / 2, line / 2, -line / 2, -line / 2));

    const QString text = manual ? QStringLiteral("9:16 · вручную") : QStringLiteral("9:16");
    QFont font = painter.font();
    font.setPointSizeF(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Leaves 8 pixels beside the text and 5 above and below it.
    const QSizeF size(metrics.horizontalAdvance(text) + 16, metrics.height() + 10);
    // The capsule's centre lies 16 pixels below the window's top, whatever the height of the font.
    const QRectF capsule(
        QPointF(window.center().x() - size.width() / 2, window.top() + 16 - size.height() / 2),
        size);
    QPainterPath path;
    path.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
    painter.fillPath(path, accent);
    painter.setPen(Qt::black);
    painter.drawText(capsule, Qt::AlignCenter, text);
}

void VerticalCropOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !canEdit() || model.playback().isFullScreenPlayback ||
        !windowRect().contains(event->position())) {
        // An ignored press goes on to the parent widget, so areas outside the window do not
        // swallow clicks.
        event->ignore();
        return;
    }
    pressPoint = event->position();
    event->accept();
}

void VerticalCropOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint)
        return;
    // Taken from the press, not from the previous move, so rounding does not add up and the window
    // stays under the pointer.
    const QPointF translation = event->position() - *pressPoint;
    if (!dragOrigin && QLineF(QPointF(), translation).length() < minimumDragDistance)
        return;
    const std::optional<VerticalReframe> plan = shownPlan();
    const QRectF picture = pictureRect();
    if (!plan || picture.isEmpty())
        return;
    VerticalReframeEditing& vertical = reframe.vertical;
    if (!dragOrigin) {
        // The origin is read before the drag is opened and then kept, since `setManualCrop`
        // changes the very crop that would be read later.
        dragOrigin = plan->cropRect(model.currentTime, false);
        vertical.beginManualCropDrag();
    }
    // The crop centre as a share of the source. From a centre of 960 in a 1920 wide source, a drag
    // of 96 pixels on a picture shown 960 wide gives 0.5 + 0.1 = 0.6.
    vertical.setManualCrop(
        dragOrigin->center().x() / double(plan->sourceWidth) + translation.x() / picture.width(),
        dragOrigin->center().y() / double(plan->sourceHeight) + translation.y() / picture.height());
}

void VerticalCropOverlay::mouseReleaseEvent(QMouseEvent*) {
    endDrag();
}

// A hidden widget may not receive the release, which would leave the drag open in the editing
// code.
void VerticalCropOverlay::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

// May be called at any time: after a mere press it only forgets the point, and a second call does
// nothing. `dragOrigin` is cleared before the end call, so a hide caused by that call cannot end
// the drag twice.
void VerticalCropOverlay::endDrag() {
    pressPoint.reset();
    if (!dragOrigin)
        return;
    dragOrigin.reset();
    reframe.vertical.endManualCropDrag();
}

} // namespace morvane

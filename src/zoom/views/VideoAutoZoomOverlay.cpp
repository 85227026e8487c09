/*
 * Draws the pick-a-point layer of the auto-zoom over the preview and turns a pick into a call of
 * the zoom commands. Model notifications and resizes run `refresh()`, which derives the picture's
 * rectangle, the marker and the hint afresh, hands the rectangle to the point input, and then
 * settles visibility and the widget mask. `paintEvent` draws from those stored results without
 * asking the model, so they have to be brought up to date before a repaint. Visibility joins two
 * conditions: the owner's wish and an active placement.
 */
#include "zoom/views/VideoAutoZoomOverlay.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/VideoCanvasPointInput.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace morvane {

namespace {

// Side of the square the marker symbol is painted in; the mask in `refresh()` is sized from it
// too.
constexpr double markerSize = 32;

// Shared by measuring and painting, so the capsule fits the text drawn in it.
QFont hintFont() {
    return ExportViewStyle::font(11, QFont::Medium);
}

} // namespace

VideoAutoZoomOverlay::VideoAutoZoomOverlay(EditorViewModel& editor,
                                           VideoAutoZoomEditing& zoomEditing,
                                           VerticalReframeEditing& reframe, QWidget* parent)
    : QWidget(parent), model(editor), zooms(zoomEditing), vertical(reframe) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("videoAutoZoomOverlay"));
    setAccessibleName(QStringLiteral("Выбор центра автоматического приближения"));
    setAttribute(Qt::WA_TranslucentBackground);
    pointInput = new VideoCanvasPointInput(this);
    pointInput->onPick = [this](QPointF at) { zooms.placeAutoZoom(at.x(), at.y(), true); };
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

VideoAutoZoomOverlay::~VideoAutoZoomOverlay() = default;

// Keeps the owner's wish apart from the actual state: a show request made while nothing is being
// placed is remembered, and `refresh()` acts on it once placing starts.
void VideoAutoZoomOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && placing);
}

// The picture's rectangle, and with it the marker and the mask, is computed from the widget's
// size.
void VideoAutoZoomOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

// Pads the text by 12 at each side and 8 above and below, centres the box horizontally and puts it
// 10 below the top edge. Both the mask and the painting take the capsule from here, so it is not
// clipped.
QRectF VideoAutoZoomOverlay::hintRect() const {
    const QFontMetricsF metrics(hintFont());
    const QSizeF text(metrics.horizontalAdvance(hintText), metrics.height());
    const QSizeF box(text.width() + 24, text.height() + 16);
    return QRectF(QPointF((width() - box.width()) / 2, 10), box);
}

void VideoAutoZoomOverlay::refresh() {
    placing = zooms.isPlacingAutoZoom && !model.selectionAudioOnly &&
              !model.playback().isFullScreenPlayback.get();
    pointInput->setGeometry(rect());

    // Cleared first, so that without media info no rectangle, marker or hint of an earlier source
    // remains.
    shownCanvas.reset();
    markerPoint.reset();
    hintText.clear();
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (info) {
        const CowOptional<VerticalReframe>& plan =
            model.selectionValue(FeatureTable::entry<VerticalReframe>());
        // An empty plan for a selection that is not vertical; the canvas is then computed without
        // the reframe.
        const CowOptional<VerticalReframe> none;
        const QRectF canvas = VideoBlurGeometry::canvas(
            size(), QSizeF(info->width, info->height), vertical.isVerticalSelection() ? plan : none,
            model.currentTime);
        shownCanvas = canvas;

        const std::optional<VideoAutoZoom> selected = zooms.selectedAutoZoom();
        const bool pivot = zooms.isPlacingAutoZoomPivot;
        if (selected) {
            if (const std::optional<SubjectBox> viewport =
                    selected->resolvedViewport(model.currentTime, plan)) {
                // Both points are fractions of the zoom's viewport, not of the picture. A zoom
                // without a tilt shows the pivot in the middle of the viewport.
                const QPointF at = !pivot           ? QPointF(selected->centerX, selected->centerY)
                                   : selected->tilt ? selected->tilt->resolvedPivot()
                                                    : QPointF(0.5, 0.5);
                // Maps viewport fraction to picture fraction to widget point. With the canvas at
                // left 100 and 800 wide, a viewport at x 0.25 and 0.5 wide, and a centre of 0.5, x
                // is 100 + 800 * (0.25 + 0.5 * 0.5) = 500.
                markerPoint = QPointF(
                    canvas.left() + canvas.width() * (viewport->x + viewport->width * at.x()),
                    canvas.top() + (viewport->y + viewport->height * at.y()) * canvas.height());
            }
        }
        // With no zoom selected the hint follows the pending scope, but that counts just while
        // panels are available; otherwise the whole frame is assumed.
        const VideoAutoZoomScope scope = selected ? selected->scope
                                         : !zooms.availableAutoZoomPanels().empty()
                                             ? zooms.pendingAutoZoomScope.get()
                                             : VideoAutoZoomScope::fullFrame;
        hintText = pivot ? QStringLiteral("Нажмите на центр наклона")
                   : scope == VideoAutoZoomScope::panel
                       ? QStringLiteral("Нажмите внутри нужного блока")
                       : QStringLiteral("Нажмите на точку приближения");
    }
    pointInput->setCanvas(shownCanvas.value_or(QRectF()), placing && !model.isBusy());
    // Calls the base version, because the override would overwrite the owner's wish in `placed`.
    // `isHidden()` is compared instead of `isVisible()`, which would also be false when merely an
    // ancestor is hidden.
    if (isHidden() == (placed && placing))
        QWidget::setVisible(placed && placing);
    // The layer shows only while placing: otherwise it has no mask to measure and nothing to
    // draw (the preview refreshes it at every tick of playing).
    if (!placing)
        return;

    // Outside the picture clicks reach the layers beneath; the marker and the hint take none.
    QRegion area = pointInput->mask();
    // While the input lets the mouse through, its area is left out, and the mask shrinks to the
    // hint and the marker.
    if (pointInput->testAttribute(Qt::WA_TransparentForMouseEvents))
        area = QRegion();
    if (!hintText.isEmpty())
        area += hintRect().toAlignedRect();
    // Three extra points on each side (a 38-point square) leave room for the shadow, which is
    // shifted by one point, and for smoothed edges.
    if (markerPoint)
        area += QRectF(*markerPoint - QPointF(markerSize / 2 + 3, markerSize / 2 + 3),
                       QSizeF(markerSize + 6, markerSize + 6))
                    .toAlignedRect();
    // Qt treats an empty region as no mask, which would open the whole widget. One pixel outside
    // the widget keeps the mask in force while covering nothing.
    setMask(area.isEmpty() ? QRegion(-2, -2, 1, 1) : area);
    update();
}

void VideoAutoZoomOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (markerPoint) {
        const QRectF box(*markerPoint - QPointF(markerSize / 2, markerSize / 2),
                         QSizeF(markerSize, markerSize));
        // A soft black shadow around the symbol, then the symbol.
        const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.8f);
        for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            SymbolIcons::paint(painter, box.translated(offset), QStringLiteral("scope"), shadow);
        SymbolIcons::paint(painter, box, QStringLiteral("scope"), EditorTheme::accent());
    }
    if (!hintText.isEmpty()) {
        const QRectF capsule = hintRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.13f, 0.72f));
        // A radius of half the height makes the ends full half circles.
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(hintFont());
        painter.setPen(EditorTheme::primary());
        painter.drawText(capsule, Qt::AlignCenter, hintText);
    }
}

} // namespace morvane

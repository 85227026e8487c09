/*
 * Maps an overlay's rendered block onto the preview canvas, draws a dashed outline there and turns
 * left-button input into a selection or a move. setOverlay stores the overlay, canvas and
 * selection that painting and the pointer handlers read later. `press` marks a held button and
 * `initialCenter` an open drag, so a release that finds only the first is a click. Release,
 * hiding, disabling and destruction all end a drag through endGesture.
 */
#include "dynamic/views/VideoDynamicHitRegion.h"

#include "controls/DashedOutline.h"
#include "controls/EditorTheme.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/render/VideoDynamicRenderer.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "editor/EditorViewModel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

VideoDynamicHitRegion::VideoDynamicHitRegion(EditorViewModel& editor,
                                             VideoDynamicEditing& dynamicEditing, QWidget* parent)
    : QWidget(parent), model(editor), dynamics(dynamicEditing) {
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(toolTipText);
}

// An adjustment still open here would outlive its drag, so it is closed through `dynamics`, which
// must therefore outlive this widget.
VideoDynamicHitRegion::~VideoDynamicHitRegion() {
    endGesture();
}

QRectF VideoDynamicHitRegion::blockRect(const QRect& frame, const QRectF& canvas, int pixelWidth,
                                        int pixelHeight) {
    // A 1920-pixel frame on a canvas 960 wide gives sx = 0.5: a block at x = 200 on a canvas
    // starting at 10 lands at 110.
    const double sx = canvas.width() / double(std::max(pixelWidth, 1));
    const double sy = canvas.height() / double(std::max(pixelHeight, 1));
    return {canvas.x() + frame.x() * sx, canvas.y() + frame.y() * sy, frame.width() * sx,
            frame.height() * sy};
}

void VideoDynamicHitRegion::setOverlay(const VideoDynamicOverlay& overlay, double time,
                                       const QRectF& canvasRect, int pixelWidth, int pixelHeight,
                                       bool isSelected) {
    const QRect frame = VideoDynamicRenderer::frame(overlay, pixelWidth, pixelHeight, time);
    const QRectF placed = blockRect(frame, canvasRect, pixelWidth, pixelHeight);
    // Compared before the members are overwritten: the selection changes the line's opacity, the
    // kind changes the accessible name.
    const bool restyled = isSelected != selected || overlay.kind != shown.kind;
    // Stored even when nothing needs redrawing, because a later drag takes its id, centre and
    // canvas size from here.
    shown = overlay;
    canvas = canvasRect;
    selected = isSelected;
    if (placed == block && !restyled && !geometry().isEmpty())
        return;
    block = placed;
    setAccessibleName(QStringLiteral("Переместить: ") + title(overlay.kind));
    // Widget geometry is in whole points, so it grows to enclose the outline (10.4 to 50.2 becomes
    // 10 to 51); paintEvent still draws at the fractional place.
    const QRect area = outlineRect().toAlignedRect();
    if (geometry() != area)
        setGeometry(area);
    update();
}

QRectF VideoDynamicHitRegion::outlineRect() const {
    return DashedOutline::frame(block);
}

void VideoDynamicHitRegion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-point line lies inside the edge: its middle half a point in.
    const QRectF inside = outlineRect().translated(-QPointF(pos())).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(DashedOutline::pen(
        EditorTheme::withOpacity(EditorTheme::accent(), selected ? 0.9 : 0.25), 1, 4, 3));
    painter.drawRoundedRect(inside, 3, 3);
}

void VideoDynamicHitRegion::selectOverlay() {
    VideoDynamicInteraction::finishEntry(model.transport());
    dynamics.selectVideoDynamic(shown.id);
}

void VideoDynamicHitRegion::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press = event->globalPosition();
    event->accept();
}

void VideoDynamicHitRegion::mouseMoveEvent(QMouseEvent* event) {
    if (!press || !(event->buttons() & Qt::LeftButton))
        return;
    // Measured on the screen: the layer does not move while the outline does.
    const QPointF translation = event->globalPosition() - *press;
    if (!initialCenter) {
        if (std::hypot(translation.x(), translation.y()) < dragDistance)
            return;
        selectOverlay();
        // The centre as it is now: a number typed in the inspector was committed just above.
        VideoDynamicOverlay start = shown;
        // If the overlay is no longer in the list, the copy last shown supplies the centre.
        for (const VideoDynamicOverlay& each : dynamics.selectionVideoDynamics())
            if (each.id == shown.id)
                start = each;
        initialCenter = QPointF(start.centerX, start.centerY);
        dragCanvas = canvas.size();
        dynamics.beginVideoDynamicAdjustment();
    }
    // Only inside the open adjustment, so that no movement becomes an undo step of its own; a
    // canvas without area moves nothing.
    if (!dynamics.isAdjustingVideoDynamic || !(dragCanvas->width() > 0) ||
        !(dragCanvas->height() > 0))
        return;
    // Centres are fractions of the canvas: from 0.5, a way of 96 over a width of 960 gives 0.6.
    // Counting from the press each time keeps rounding from adding up.
    dynamics.setVideoDynamicPosition(shown.id,
                                     initialCenter->x() + translation.x() / dragCanvas->width(),
                                     initialCenter->y() + translation.y() / dragCanvas->height());
}

void VideoDynamicHitRegion::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press)
        return;
    press.reset();
    if (initialCenter) {
        endGesture();
        return;
    }
    selectOverlay();
}

void VideoDynamicHitRegion::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    press.reset();
    endGesture();
}

void VideoDynamicHitRegion::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A disabled outline sees no release.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        press.reset();
        endGesture();
    }
}

void VideoDynamicHitRegion::endGesture() {
    if (!initialCenter)
        return;
    // Cleared before the call below, so a hide or disable that it causes finds no open drag and
    // cannot close the adjustment twice.
    initialCenter.reset();
    dragCanvas.reset();
    dynamics.endVideoDynamicAdjustment();
}

} // namespace morvane

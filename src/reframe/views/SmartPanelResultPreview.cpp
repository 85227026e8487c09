/*
 * Paints how a block will look in the result, on a black background, for the panel last given to
 * setPanel(). geometry() measures the block on a notional 9:16 frame, blockRect() fits the block's
 * shape into the widget, and pictureRect() scales the measured image position to that rectangle.
 * paintEvent() recomputes all of this on each repaint, so no cached layout has to be kept in step
 * when the panel or the size changes.
 */
#include "reframe/views/SmartPanelResultPreview.h"

#include "reframe/FittedImageRect.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The result canvas the preview measures in: the panel geometry's 9:16 frame this wide.
constexpr std::int64_t outputWidth = 720;
constexpr double measuredAspect = 9.0 / 16.0;

// The upright pane, and the width of a wide one.
constexpr QSize uprightPane(190, 330);
constexpr int widePaneWidth = 330;

} // namespace

// An aspect of 16:9 gives 330 by 186, as 330 / 1.778 is about 185.6. Values below 1, NaN and
// infinity get the upright pane, and max() keeps at least one pixel of height for extremely wide
// results.
QSize SmartPanelResultPreview::paneSize(double resultAspect) {
    if (!(std::isfinite(resultAspect) && resultAspect >= 1))
        return uprightPane;
    return QSize(widePaneWidth, std::max(1, int(std::lround(widePaneWidth / resultAspect))));
}

SmartPanelResultPreview::SmartPanelResultPreview(const QImage& image, double resultAspect,
                                                 QWidget* parent)
    : QWidget(parent), image(image),
      resultAspect(std::isfinite(resultAspect) && resultAspect > 0 ? resultAspect
                                                                   : measuredAspect) {
    setObjectName(QStringLiteral("smartPanelResultPreview"));
    setAccessibleName(QStringLiteral("Предпросмотр выбранного блока"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    panel.title = QStringLiteral("Предпросмотр");
}

void SmartPanelResultPreview::setPanel(const SmartPanel& shown) {
    panel = shown;
    update();
}

SmartPanelGeometry SmartPanelResultPreview::geometry() const {
    // Only the block's shape on the result frame counts: it is measured on the 9:16 frame of the
    // panel geometry in that shape, as large as that frame holds it.
    SmartPanel measured = panel;
    const SubjectBox& box = panel.destination;
    if (box.width > 0 && box.height > 0) {
        // The block's aspect relative to the 9:16 frame. Half the width and the full height of a
        // 16:9 result give 0.5 * 1.778 / 0.5625, about 1.58, hence full width and a height of
        // about 0.63.
        const double shape = box.width * resultAspect / (box.height * measuredAspect);
        measured.destination =
            shape >= 1 ? SubjectBox{0, 0, 1, 1 / shape} : SubjectBox{0, 0, shape, 1};
    }
    return measured.geometry(image.width(), image.height(), outputWidth, 0);
}

QRectF SmartPanelResultPreview::blockRect() const {
    const QRectF destination = geometry().destinationRect;
    return fittedImageRect(QSizeF(size()),
                           destination.width() / std::max(destination.height(), 1.0));
}

QRectF SmartPanelResultPreview::pictureRect() const {
    const SmartPanelGeometry shape = geometry();
    const QRectF block = blockRect();
    const double scaleX = block.width() / std::max(shape.destinationRect.width(), 1.0);
    const double scaleY = block.height() / std::max(shape.destinationRect.height(), 1.0);
    return {block.x() + scaleX * (shape.imageRect.x() - shape.destinationRect.x()),
            block.y() + scaleY * (shape.imageRect.y() - shape.destinationRect.y()),
            scaleX * shape.imageRect.width(), scaleY * shape.imageRect.height()};
}

void SmartPanelResultPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 9, 9);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    const QImage cropped = image.copy(geometry().sourceRect.toRect());
    if (cropped.isNull())
        return;
    // Intersecting keeps the rounded clip set above and cuts off whatever part of the picture
    // reaches beyond the block.
    painter.setClipRect(blockRect(), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), cropped);
}

} // namespace morvane

#include "reframe/views/SmartPanelResultPreview.h"

#include "reframe/FittedImageRect.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace morvane {

namespace {

// The result canvas the preview measures in.
constexpr std::int64_t outputWidth = 720;

} // namespace

SmartPanelResultPreview::SmartPanelResultPreview(const QImage& image, QWidget* parent)
    : QWidget(parent), image(image) {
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
    return panel.geometry(image.width(), image.height(), outputWidth, 0);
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
    painter.setClipRect(blockRect(), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), cropped);
}

} // namespace morvane

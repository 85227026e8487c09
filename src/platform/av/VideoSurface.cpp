#include "platform/av/VideoSurface.h"

#include "platform/av/Player.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <cmath>

namespace morvane::av {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    readRatio();
}

VideoSurface::~VideoSurface() {
    if (source)
        source->removeSurface(this);
}

void VideoSurface::setPlayer(Player* player) {
    disconnect(connection);
    if (source)
        source->removeSurface(this);
    source = player;
    if (source) {
        source->addSurface(this);
        connection = connect(source, &Player::frameChanged, this, &VideoSurface::pictureChanged);
        tellDisplaySize();
    }
    pictureChanged();
}

void VideoSurface::readRatio() {
    ratio = devicePixelRatioF();
}

void VideoSurface::tellDisplaySize() {
    // A hidden widget's size is not its laid-out size yet.
    if (source && isVisible())
        source->setDisplaySize(deviceSize());
}

QSize VideoSurface::deviceSize() const {
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

QRect VideoSurface::deviceVideoRect() const {
    if (!source || source->currentImage().isNull())
        return {};
    const QSize picture = source->currentImage().size();
    const QSize box = deviceSize();
    if (picture != fittedPicture || box != fittedBox) {
        const QSize scaled = picture.scaled(box, Qt::KeepAspectRatio);
        fitted =
            QRect(QPoint((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2),
                  scaled);
        fittedPicture = picture;
        fittedBox = box;
    }
    return fitted;
}

QRect VideoSurface::videoRect() const {
    const QRect device = deviceVideoRect();
    if (device.isEmpty())
        return {};
    return QRectF(device.x() / ratio, device.y() / ratio, device.width() / ratio,
                  device.height() / ratio)
        .toAlignedRect();
}

void VideoSurface::addOverlay(QWidget* overlay) {
    const bool before = showsOverlay();
    overlay->setParent(this);
    overlay->setGeometry(rect());
    overlay->installEventFilter(this);
    overlay->show();
    if (showsOverlay() != before)
        emit overlayShownChanged();
}

bool VideoSurface::showsOverlay() const {
    for (QObject* child : children())
        if (auto* overlay = qobject_cast<QWidget*>(child); overlay && !overlay->isHidden())
            return true;
    return false;
}

bool VideoSurface::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        watched->parent() == this)
        emit overlayShownChanged();
    return QWidget::eventFilter(watched, event);
}

void VideoSurface::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // An overlay taken off (or deleted) while shown.
    if (event->removed() && event->child()->isWidgetType())
        emit overlayShownChanged();
}

void VideoSurface::setForeground(const QPixmap& drawing, const QRegion& covered) {
    if (drawing.cacheKey() == foreground.cacheKey() && covered == foregroundCovered)
        return;
    update(foregroundCovered);
    foreground = drawing;
    foregroundCovered = drawing.isNull() ? QRegion() : covered;
    update(foregroundCovered);
}

void VideoSurface::pictureChanged() {
    const QRect current = videoRect();
    if (current != lastRect) {
        lastRect = current;
        emit videoRectChanged(current);
        update();
        return;
    }
    // The black around the picture stays as it is.
    update(current);
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Pixels of another screen that no event told of: the whole surface is drawn again at them.
    if (const double current = devicePixelRatioF(); current != ratio) {
        ratio = current;
        QMetaObject::invokeMethod(
            this,
            [this] {
                tellDisplaySize();
                pictureChanged();
                update();
                emit devicePixelRatioChanged();
            },
            Qt::QueuedConnection);
    }
    const QRect target = deviceVideoRect();
    // Black only around the picture: filling under it as well would cost as much as the copy.
    QRegion around = event->region();
    if (!target.isEmpty()) {
        // The whole logical pixels the picture covers.
        const QPoint topLeft(int(std::ceil(target.left() / ratio)),
                             int(std::ceil(target.top() / ratio)));
        const QPoint end(int(std::floor((target.right() + 1) / ratio)),
                         int(std::floor((target.bottom() + 1) / ratio)));
        around -= QRect(topLeft, end - QPoint(1, 1));
    }
    for (const QRect& area : around)
        painter.fillRect(area, Qt::black);
    if (target.isEmpty()) {
        paintForeground(painter, event->region());
        return;
    }
    const QImage& picture = source->currentImage();
    // In device pixels, so that a picture made at its shown size is copied as it is; one of
    // another size (a window being resized) is scaled. Copied, not blended: nothing is under it,
    // and on the window's opaque store a pixel that is not opaque shows as it would over black.
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (target.size() == picture.size()) {
        painter.drawImage(target.topLeft(), picture);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
    painter.restore();
    paintForeground(painter, event->region());
    source->picturePainted();
}

void VideoSurface::paintForeground(QPainter& painter, const QRegion& region) {
    if (foreground.isNull())
        return;
    const double scale = foreground.devicePixelRatio();
    const QRegion parts = region.intersected(foregroundCovered);
    for (const QRect& area : parts)
        painter.drawPixmap(area, foreground,
                           QRectF(QPointF(area.topLeft()) * scale, QSizeF(area.size()) * scale));
}

void VideoSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readRatio();
    tellDisplaySize();
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    readRatio();
    tellDisplaySize();
    for (QObject* child : children())
        if (auto* overlay = qobject_cast<QWidget*>(child))
            overlay->setGeometry(rect());
    pictureChanged();
}

} // namespace morvane::av

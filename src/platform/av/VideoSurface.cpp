#include "platform/av/VideoSurface.h"

#include "platform/av/Player.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace morvane::av {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void VideoSurface::setPlayer(Player* player) {
    disconnect(connection);
    source = player;
    if (source)
        connection = connect(source, &Player::frameChanged, this, &VideoSurface::pictureChanged);
    pictureChanged();
}

QRect VideoSurface::videoRect() const {
    if (!source || source->currentImage().isNull())
        return {};
    const QSize fitted = source->currentImage().size().scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void VideoSurface::addOverlay(QWidget* overlay) {
    overlay->setParent(this);
    overlay->setGeometry(rect());
    overlay->show();
}

void VideoSurface::pictureChanged() {
    const QRect current = videoRect();
    if (current != lastRect) {
        lastRect = current;
        emit videoRectChanged(current);
    }
    update();
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!source || source->currentImage().isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(videoRect(), source->currentImage());
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QObject* child : children())
        if (auto* overlay = qobject_cast<QWidget*>(child))
            overlay->setGeometry(rect());
    pictureChanged();
}

} // namespace morvane::av

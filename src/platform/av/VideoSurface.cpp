#include "platform/av/VideoSurface.h"

#include "platform/av/Player.h"
#include "platform/av/X11SharedPictures.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace morvane::av {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    readRatio();
    storeFollow.setSingleShot(true);
    // Longer than the time between pictures at the slowest rates played (30 pictures a second at
    // a quarter of the speed), or each picture would be painted and handed over anew as well.
    storeFollow.setInterval(250);
    connect(&storeFollow, &QTimer::timeout, this, [this] {
        update(lastRect);
        if (shared)
            shared->letGoOfBuffers();
    });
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
    if (putsShared())
        return;
    // The black around the picture stays as it is.
    update(current);
}

bool VideoSurface::putsShared() {
    if (!source || showsOverlay() || !isVisible() || !updatesEnabled() ||
        ratio != std::round(ratio))
        return false;
    const QImage& picture = source->currentImage();
    const QRect target = deviceVideoRect();
    if (picture.isNull() || target.size() != picture.size())
        return false;
    QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed())
        return false;
    // Where no picture can go straight (not on X11), the window is not walked for each one.
    X11SharedPictures* pictures = sharedPicturesFor(top);
    if (!pictures || isCoveredInWindow(lastRect) ||
        !pictures->put(picture, mapTo(top, QPoint(0, 0)) * int(ratio), target.topLeft(),
                       sharedPart(target)))
        return false;
    ++sharedCount;
    storeFollow.start();
    source->picturePainted();
    return true;
}

bool VideoSurface::isCoveredInWindow(QRect area) const {
    for (const QWidget* widget = this; !widget->isWindow(); widget = widget->parentWidget()) {
        // A native window of its own lies over the top-level's and hides what is put there.
        if (widget->internalWinId() != 0)
            return true;
        const QWidget* parent = widget->parentWidget();
        area.translate(widget->pos());
        if (!parent->rect().contains(area))
            return true;
        // Siblings later in the list lie above.
        const QObjectList& siblings = parent->children();
        for (auto sibling = std::find(siblings.begin(), siblings.end(), widget) + 1;
             sibling < siblings.end(); ++sibling) {
            const auto* above = qobject_cast<const QWidget*>(*sibling);
            if (above && !above->isWindow() && above->isVisible() &&
                above->geometry().intersects(area))
                return true;
        }
    }
    return false;
}

const QRegion& VideoSurface::sharedPart(QRect target) {
    if (target != sharedShownTarget || foregroundCovered != sharedShownCovered) {
        QRegion covered;
        for (const QRect& part : foregroundCovered)
            covered += QRect(part.topLeft() * int(ratio), part.size() * int(ratio));
        sharedShown = QRegion(target) - covered;
        sharedShownTarget = target;
        sharedShownCovered = foregroundCovered;
    }
    return sharedShown;
}

X11SharedPictures* VideoSurface::sharedPicturesFor(QWidget* top) {
    const WId id = top->internalWinId();
    if (id == 0)
        return nullptr;
    if (sharedWindow != top || sharedId != id) {
        shared = X11SharedPictures::forWindow(top);
        sharedWindow = top;
        sharedId = id;
    }
    return shared.get();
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

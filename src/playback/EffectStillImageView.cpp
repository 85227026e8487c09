/*
 * Paints one image, scaled to fit and centred, over a fully black view; a null image leaves only
 * the black. setImage() schedules the repaint.
 */
#include "playback/EffectStillImageView.h"

#include <QPaintEvent>
#include <QPainter>

namespace morvane {

EffectStillImageView::EffectStillImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void EffectStillImageView::setImage(QImage image) {
    still = std::move(image);
    update();
}

void EffectStillImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (still.isNull())
        return;
    // An 800×600 view shows a 1920×1080 image at 800×450, starting 75 pixels down.
    const QSize fitted = still.size().scaled(size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
        still);
}

} // namespace morvane

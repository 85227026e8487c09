/*
 * Paints a fixed-size grip and speaks a level to assistive tools. The level set here feeds the
 * spoken value alone; the picture does not depend on it, and nothing in this class moves the
 * widget.
 */
#include "audio/views/VideoAudioThresholdHandle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

VideoAudioThresholdHandle::VideoAudioThresholdHandle(QWidget* parent)
    : VideoAudioDragControl(parent) {
    setObjectName(QStringLiteral("videoAudio.thresholdHandle"));
    setFixedSize(hitArea);
    setCursor(Qt::SizeVerCursor);
    setAccessibleDescription(
        QStringLiteral("Выше — реагирует на более громкий звук. Ниже — на более тихий."));
}

void VideoAudioThresholdHandle::setThreshold(double db) {
    // No repaint is requested, since `paintEvent` does not read the threshold.
    threshold = db;
}

QString VideoAudioThresholdHandle::accessibleValue() const {
    return wholeNumber(threshold, QStringLiteral("dBFS"));
}

void VideoAudioThresholdHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the visible box in the larger hit area, leaving margins of 4 pixels at the sides and
    // 6 above and below.
    const QRectF box(QPointF((width() - 26) / 2.0, (height() - 16) / 2.0), QSizeF(26, 16));
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    painter.fillPath(shape, EditorTheme::accent());
    const QRectF symbol(box.center() - QPointF(5.5, 5.5), QSizeF(11, 11));
    SymbolIcons::paint(painter, symbol, QStringLiteral("line.3.horizontal.decrease"),
                       EditorTheme::background());
}

} // namespace morvane

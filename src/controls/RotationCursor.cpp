/*
 * Draws the rotation cursor's picture for the application's pixel ratio and keeps the first cursor
 * made from it.
 */
#include "controls/RotationCursor.h"

#include "controls/SymbolIcons.h"

#include <QGuiApplication>
#include <QPainter>

namespace morvane {

QPixmap rotationCursorPicture() {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1;
    // At a ratio of 2 this is 48 × 48 pixels, still painted in 24 × 24 coordinates.
    QPixmap picture(QSize(24, 24) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcons::paint(painter, QRectF(3, 3, 18, 18), QStringLiteral("arrow.clockwise"), Qt::white);
    return picture;
}

QCursor rotationCursor() {
    static const QCursor made(rotationCursorPicture(), 12, 12);
    return made;
}

} // namespace morvane

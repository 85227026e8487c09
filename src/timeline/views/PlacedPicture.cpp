/*
 * Splits an item's area into a floored origin and a remainder, and the remainder serves as the key
 * of the kept pixmap.
 */
#include "timeline/views/PlacedPicture.h"

#include <QPainter>

#include <cmath>

namespace morvane {

void PlacedPicture::paint(QPainter& painter, const QRectF& area, double ratio,
                          const std::function<void(QPainter& painter, const QRectF& area)>& draw) {
    const QPointF origin(std::floor(area.left()), std::floor(area.top()));
    const QRectF within = area.translated(-origin);
    if (picture.isNull() || within != drawnArea || picture.devicePixelRatio() != ratio) {
        // The picture reaches from the origin to the item's far edge: 20 points wide from 0.25
        // ends at 20.25, so 21 points, or 42 pixels at ratio 2.
        picture = QPixmap(
            (QSizeF(std::ceil(within.right()), std::ceil(within.bottom())) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        drawnArea = within;
        QPainter drawing(&picture);
        draw(drawing, within);
    }
    painter.drawPixmap(origin, picture);
}

} // namespace morvane

#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace morvane {

// A small item of a lane (a tag, a mark with its label) kept as a picture while its look stays,
// so that a repaint of a part of the lane copies the item instead of laying out its text again.
// The picture is made for where the item lies within a whole pixel: moved by whole pixels it is
// copied as it is and gives the pixels drawing it in place gives; another offset within the
// pixel, another size or another pixel ratio draws it again. `forget` drops it when what the item
// shows changes.
class PlacedPicture {
public:
    // Copies the item at `area` (in the painter's coordinates) onto `painter`; `draw` paints it
    // into a picture, at `area` moved to within its first pixel, where none is kept for it.
    void paint(QPainter& painter, const QRectF& area, double ratio,
               const std::function<void(QPainter& painter, const QRectF& area)>& draw);
    void forget() { picture = QPixmap(); }

private:
    QPixmap picture;
    QRectF drawnArea;
};

} // namespace morvane

/*
 * Maps a time to a column of the plot and paints the playhead there: time 5 in a range of 0 to 10
 * on a plot 200 wide gives x = 100.
 */
#include "audio/views/VideoAudioDuckingCursor.h"

#include <QPainter>

#include <algorithm>

namespace morvane::VideoAudioDuckingCursor {

void draw(QPainter& painter, QSizeF size, double start, double end, double time) {
    if (!(start <= time && time < end))
        return;
    const double x = size.width() * (time - start) / std::max(end - start, 0.001);
    // A crisp line on one column of pixels.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(x - 0.5, 0, 1, size.height()), QColor::fromRgbF(1, 1, 1, 0.8f));
    painter.restore();
}

} // namespace morvane::VideoAudioDuckingCursor

#pragma once

#include <QSizeF>

class QPainter;

namespace morvane::VideoAudioDuckingCursor {

// The playhead on the ducking card's plots, which span the clip's [start, end): a 1-pixel
// vertical line of white at 0.8 over the full height, drawn only while start ≤ time < end.
void draw(QPainter& painter, QSizeF size, double start, double end, double time);

} // namespace morvane::VideoAudioDuckingCursor

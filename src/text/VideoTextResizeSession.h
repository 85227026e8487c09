#pragma once

#include "text/VideoTextOverlay.h"
#include "text/VideoTextResizeCorner.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace morvane {

// One drag of a corner handle of a text box on the video canvas: it scales the whole block
// (font, paddings, corner radius, width) about the opposite corner, which stays where it was.
// Holds the state at the start of the drag, in canvas points (origin top left, y down); every
// call starts from it.
struct VideoTextResizeSession {
    // The size in points of the box that would be drawn for a text; the canvas view measures
    // with the text renderer's layout.
    using Measure = std::function<QSizeF(const VideoTextOverlay&)>;

    VideoTextOverlay overlay; // as it was when the drag began
    VideoTextResizeCorner corner = VideoTextResizeCorner::bottomRight;
    QRectF frame;    // the drawn text box when the drag began
    QSizeF canvas;   // the drawn canvas
    double time = 0; // the playhead; a tracked text is placed again at this time

    // The scale factor of a drag translation: the drag along the box diagonal that points away
    // from the opposite corner, relative to the diagonal's length, so that the font stays within
    // 4…400 points (a font already under 4 points does not shrink). 1 for an empty frame, a
    // non-finite drag or a font size that is not a positive number.
    double scale(const QPointF& translation) const;

    // The text scaled by the drag and placed so that the opposite corner of its new box, as
    // `measure` gives it, stays put. `measure` is called at most once. The text comes back
    // unchanged for an unusable canvas, frame or time, a factor of 1, or an unusable size.
    VideoTextOverlay resized(const QPointF& translation, const Measure& measure) const;
};

} // namespace morvane

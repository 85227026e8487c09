#pragma once

#include "speed/VideoSpeedCurve.h"

#include <QPainterPath>
#include <QRectF>

namespace morvane {

// The small line graph of a ramp's curve: 33 evenly spaced points of the curve's value across
// the rectangle, rising from the bottom left to the top right, or falling from the top left to
// the bottom right when `descending`.
struct VideoSpeedCurveGlyph {
    static constexpr int segments = 32;

    VideoSpeedCurve curve = VideoSpeedCurve::linear;
    bool descending = false;

    QPainterPath path(const QRectF& rect) const;
};

} // namespace morvane

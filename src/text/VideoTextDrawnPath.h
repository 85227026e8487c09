#pragma once

#include "text/VideoTextOverlay.h"
#include "tracking/TextTrackingStretches.h"

#include <QPointF>

#include <optional>

namespace morvane {

// Where one text is drawn, for a caller that asks at every frame of it, as the export asks at
// each frame stamp: the text's samples are prepared once (where each continuous stretch begins
// and ends) so that each answer smooths its samples without walking the track. Answers as the
// text's own projectedCenter does; holds its own copy of the text.
class VideoTextDrawnPath {
public:
    explicit VideoTextDrawnPath(VideoTextOverlay text);

    std::optional<QPointF> projectedCenter(double at, bool approachingFromLeft = false) const;

private:
    VideoTextOverlay text;
    TextTrackingStretches stretches;
};

} // namespace morvane

#pragma once

#include "platform/CowOptional.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurMediaAnchor.h"

#include <QString>

#include <optional>

namespace morvane {

struct VerticalReframe;

// What a blur region is measured on: the video file whose frames are analysed, the canvas the
// track is stored in, the plan the frames are laid out through before tracking (none for an
// inserted video) and, for a region on an inserted video, that video's anchor.
struct BlurAnalysisInput {
    QString url;
    TrackingCanvasState canvas;
    CowOptional<VerticalReframe> plan;
    std::optional<VideoBlurMediaAnchor> anchor;

    bool operator==(const BlurAnalysisInput&) const = default;
};

} // namespace morvane

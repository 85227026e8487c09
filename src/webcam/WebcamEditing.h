#pragma once

#include "media/VideoMediaOverlay.h"

#include <QUuid>

#include <vector>

// Pure functions on media lists that hold webcam pieces.
namespace morvane::WebcamEditing {

// Cuts every piece of `group` that contains `time` (more than 1e-6 s inside it) in two that
// touch at `time`: the first keeps the piece's id, the second gets a new one and starts that much
// later in the camera file; both keep the piece's reveals and its animation envelope. Other
// overlays pass unchanged and keep their places. A time that is not finite changes nothing.
std::vector<VideoMediaOverlay> split(const std::vector<VideoMediaOverlay>& overlays,
                                     const QUuid& group, double time);

} // namespace morvane::WebcamEditing

#pragma once

#include <span>

namespace morvane {

struct VideoMediaOverlay;

// VideoMediaOverlay::valid(overlays) for the list that a valid list becomes when its overlay
// `previous` is replaced by `changed`: what the change leaves as it was (the id, the camera
// pieces' group, order and spans, the masks' storage) is not checked again, so a drag of one
// overlay costs a check of that overlay.
bool isValidListChange(std::span<const VideoMediaOverlay> overlays,
                       const VideoMediaOverlay& previous, const VideoMediaOverlay& changed);

} // namespace morvane

/*
 * Bundles a subject selection set-up with the blur region it serves.
 */
#include "foreground/VideoBlurObjectSelectionSetup.h"

#include <utility>

namespace morvane {

// Moving the set-up keeps its id, so id() still names the caller's selection.
VideoBlurObjectSelectionSetup::VideoBlurObjectSelectionSetup(
    VideoForegroundSetup foreground, VideoBlurRegion region,
    std::optional<VideoBlurMediaAnchor> mediaAnchor, bool refinesObject)
    : mediaAnchor(std::move(mediaAnchor)), refinesObject(refinesObject),
      setup(std::move(foreground)), blurRegion(std::move(region)) {}

} // namespace morvane

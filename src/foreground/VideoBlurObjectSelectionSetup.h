#pragma once

#include "foreground/VideoForegroundSetup.h"
#include "tracking/VideoBlurMediaAnchor.h"
#include "tracking/VideoBlurRegion.h"

#include <QUuid>

#include <optional>

namespace morvane {

// The blur feature's object selection on one frame: the subject selection set-up it shows, the
// region whose object mask is chosen (as it was when the sheet opened) and what applying the
// selection needs. Its id is the set-up's.
class VideoBlurObjectSelectionSetup {
public:
    VideoBlurObjectSelectionSetup(VideoForegroundSetup foreground, VideoBlurRegion region,
                                  std::optional<VideoBlurMediaAnchor> mediaAnchor = std::nullopt,
                                  bool refinesObject = true);

    const QUuid& id() const { return setup.id(); }
    const VideoForegroundSetup& foreground() const { return setup; }
    const VideoBlurRegion& region() const { return blurRegion; }

    // The anchor of the analysis input when the region follows an inserted media.
    std::optional<VideoBlurMediaAnchor> mediaAnchor;
    // True: the object mask is refined in the subject selection editor; false: the region's area
    // is drawn in the panel crop editor instead.
    bool refinesObject = true;

private:
    VideoForegroundSetup setup;
    VideoBlurRegion blurRegion;
};

} // namespace morvane

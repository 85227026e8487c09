#pragma once

#include "core/SubjectBox.h"
#include "foreground/VideoForegroundSetup.h"
#include "media/VideoMediaOverlay.h"
#include "tracking/TrackingCanvasState.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

// A pending background removal of one inserted picture or video: the overlay as it was when the
// sheet was prepared, the overlays that share its removal, the frame of the media file the
// subject is picked on and the span of the file's own time the mask must cover. The canvas,
// the times and the pixel sizes all belong to the media file, not to the main video. Never
// stored in a project.
struct VideoMediaBackgroundRemovalSetup {
    VideoMediaBackgroundRemovalSetup(VideoMediaOverlay media, std::vector<VideoMediaOverlay> pieces,
                                     QImage image, TrackingCanvasState canvas,
                                     std::optional<QString> source, std::optional<QUuid> segment,
                                     double start, double end, double seedTime,
                                     SubjectBox initialBox);

    // New for every set-up.
    QUuid id = QUuid::createUuid();
    // The overlay when the set-up was prepared; compared whole to notice edits.
    VideoMediaOverlay media;
    // The overlays that share the removal: the overlay alone, or every piece of its webcam
    // recording, live ones first, then every fragment's (an overlay may appear twice).
    std::vector<VideoMediaOverlay> pieces;
    // The picture or the decoded frame the subject is picked on.
    QImage image;
    // The media file's canvas: its identity, clock and pixel size; no plan, zooms or layouts.
    TrackingCanvasState canvas;
    // The editor's source video and selected fragment when the set-up was prepared.
    std::optional<QString> source;
    std::optional<QUuid> segment;
    // The span of the media's source time the mask covers (0…1 for a picture).
    double start;
    double end;
    // Source time of `image` (0 for a picture).
    double seedTime;
    // Proposed to the user, normalised to the image, origin top left.
    SubjectBox initialBox;

    // The subject editor's input for `frame` shown at source time `at`: the box of the existing
    // removal at that time when the overlay has one, else `initialBox`.
    VideoForegroundSetup foregroundSetup(const QImage& frame, double at) const;
    // The same for the set-up's own image and seed time.
    VideoForegroundSetup foregroundSetup() const;
};

} // namespace morvane

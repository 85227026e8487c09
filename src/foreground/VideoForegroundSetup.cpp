/*
 * Fills one pending subject selection from values handed over by the caller, and holds them as its
 * own members for the editor and the tracking.
 */
#include "foreground/VideoForegroundSetup.h"

#include <utility>

namespace morvane {

// No argument carries the id: construction here creates a new one, while a copy of a set-up keeps
// the original's.
VideoForegroundSetup::VideoForegroundSetup(
    VideoForegroundTarget target, QImage image, QString source, QString trackingURL,
    TrackingCanvasState canvas, std::optional<QUuid> segment, std::optional<VideoTextOverlay> text,
    std::optional<VideoMediaOverlay> media, double start, double end, SubjectBox initialBox,
    std::optional<SubtitleCue> subtitle, std::optional<QUuid> subtitleBlock)
    : subtitle(std::move(subtitle)), subtitleBlock(std::move(subtitleBlock)),
      setupTarget(std::move(target)), frame(std::move(image)), sourcePath(std::move(source)),
      trackingPath(std::move(trackingURL)), trackingCanvas(std::move(canvas)),
      segmentID(std::move(segment)), textCopy(std::move(text)), mediaCopy(std::move(media)),
      rangeStart(start), rangeEnd(end), box(initialBox) {}

} // namespace morvane

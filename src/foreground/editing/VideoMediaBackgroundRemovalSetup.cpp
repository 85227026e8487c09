/*
 * Turns a prepared background removal into the VideoForegroundSetup on which the subject is
 * picked, either for a given frame and time or for the stored image at seedTime.
 */
#include "foreground/editing/VideoMediaBackgroundRemovalSetup.h"

#include <utility>

namespace morvane {

VideoMediaBackgroundRemovalSetup::VideoMediaBackgroundRemovalSetup(
    VideoMediaOverlay media, std::vector<VideoMediaOverlay> pieces, QImage image,
    TrackingCanvasState canvas, std::optional<QString> source, std::optional<QUuid> segment,
    double start, double end, double seedTime, SubjectBox initialBox)
    : media(std::move(media)), pieces(std::move(pieces)), image(std::move(image)),
      canvas(std::move(canvas)), source(std::move(source)), segment(std::move(segment)),
      start(start), end(end), seedTime(seedTime), initialBox(initialBox) {}

VideoForegroundSetup VideoMediaBackgroundRemovalSetup::foregroundSetup(const QImage& frame,
                                                                       double at) const {
    SubjectBox box = initialBox;
    if (media.backgroundRemoval)
        box = media.backgroundRemoval->foreground.region.boxAt(at, false);
    // The media file is both the picture the subject is picked on and the one it is tracked in.
    const QString file = media.sourceURL().toLocalFile();
    // The given time takes the place of start, so the range handed on runs from the shown frame to
    // the end: with a span of 0 to 8 and a frame at 3, it is 3 to 8.
    return VideoForegroundSetup(VideoForegroundTarget::media(media.id), frame, file, file, canvas,
                                segment, std::nullopt, media, at, end, box);
}

VideoForegroundSetup VideoMediaBackgroundRemovalSetup::foregroundSetup() const {
    return foregroundSetup(image, seedTime);
}

} // namespace morvane

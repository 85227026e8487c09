/*
 * Opens a video with a reader sized for its canvas composition, then works in two steps: picture
 * decodes a frame, and canvas converts that picture and renders it through the composition.
 */
#include "tracking/render/TrackingCanvasSource.h"

#include "core/MorvaneError.h"
#include "platform/av/CompositorImages.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"

namespace morvane {

TrackingCanvasSource::TrackingCanvasSource(const QString& url, const TrackingCanvasState& canvas,
                                           int maximumDimension, int frameRate)
    : reading(VideoTrackingCanvas::composition(url, canvas, maximumDimension, frameRate)) {
    av::VideoFrameReader::Options options;
    options.appliesPreferredTransform = true;
    // Without a source limit of its own, the composition needs no more pixels than it renders.
    options.maximumSize = reading.video.sourceMaximumSize.isEmpty()
                              ? reading.video.renderSize
                              : reading.video.sourceMaximumSize;
    try {
        reader.emplace(url, options);
    } catch (const av::MediaError& error) {
        // Only a missing video track is translated; other media errors go on unchanged.
        if (error.errorCase() == av::MediaError::Case::noVideoTrack)
            throw MorvaneError(MorvaneError::Case::frameUnavailable);
        throw;
    }
}

std::optional<av::VideoFrameReader::Picture>
TrackingCanvasSource::picture(std::size_t frame, const CancellationTokenPtr& token) {
    std::optional<av::VideoFrameReader::Picture> read = reader->readPictureOn(frame, false, token);
    // The picture's own index is compared, so a neighbouring frame is never passed off as the one
    // asked for.
    if (!read || read->index != frame)
        return std::nullopt;
    return read;
}

QImage TrackingCanvasSource::canvas(const av::VideoFrameReader::Picture& picture, double time) {
    av::CompositorRequest request;
    request.time = av::MediaTime::ticks(time);
    request.renderSize = reading.video.renderSize;
    // The picture is filed under the id of the composition's first track, its only source frame in
    // the request.
    request.sourceFrames.emplace(reading.composition.tracks().front().id,
                                 reader->converted(picture, converter).image);
    return av::CompositorImages::render(reading.video, request);
}

} // namespace morvane

#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/FrameConverter.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/VideoFrameReader.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/TrackingCanvasState.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace morvane {

// The source frames of one video on its tracking canvas, picked by their place in the packet
// index: the decoder reads on from frame to frame (leaving out, before a wanted frame, the
// pictures no other picture needs) and a picture becomes a canvas image only when asked for.
// The canvas's rules are VideoTrackingCanvas::composition's, so a canvas it refuses is refused
// here with the same error. Used by one thread at a time.
class TrackingCanvasSource {
public:
    // Throws what VideoTrackingCanvas::composition throws, MorvaneError(frameUnavailable) for a
    // file without a video track, and MediaError.
    TrackingCanvasSource(const QString& url, const TrackingCanvasState& canvas,
                         int maximumDimension, int frameRate);

    const av::PacketIndex& index() const { return reader->index(); }
    // The file's length in seconds.
    double duration() const { return reader->asset().duration(); }
    // The size of the canvas images.
    QSize size() const { return reading.video.renderSize; }

    // The decoded picture of frame `frame` (presentation order); none when the decoder does not
    // give that very frame. Throws MediaError, CancelledError.
    std::optional<av::VideoFrameReader::Picture> picture(std::size_t frame,
                                                         const CancellationTokenPtr& token);
    // The canvas of a picture of this source, shown at `time` (seconds of the file).
    QImage canvas(const av::VideoFrameReader::Picture& picture, double time);

private:
    VideoTrackingCanvas::Reading reading;
    std::optional<av::VideoFrameReader> reader;
    av::FrameConverter converter;
};

} // namespace morvane

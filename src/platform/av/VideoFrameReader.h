#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AvHandles.h"
#include "platform/av/FrameConverter.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/VideoFrame.h"

#include <QCoroTask>
#include <QSize>

#include <functional>
#include <optional>

namespace morvane::av {

// Decodes the frames of one video track exactly. The frame for a time t is the one whose
// presentation interval contains t (pts ≤ t < next pts), in the stream's own time base. One
// reader is used by one thread at a time; long reads check their token between frames.
class VideoFrameReader {
public:
    struct Options {
        // Bounds the upright image; empty = full size.
        QSize maximumSize;
        bool appliesPreferredTransform = true;
        // The video track to read; the first one when absent.
        std::optional<int> trackId;
    };

    // Frames the decoder may leave out to keep up with fast playback: none, non-reference frames,
    // or every frame but the key frames.
    enum class Skipping { none, nonReference, nonKey };

    // Returns false to stop a read.
    using FrameHandler = std::function<bool(VideoFrame&&)>;

    // Opens the file and reads its packet index. Throws MediaError.
    explicit VideoFrameReader(const QString& path);
    VideoFrameReader(const QString& path, Options options);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    const MediaAsset& asset() const { return media; }
    const MediaTrack& track() const { return videoTrack; }
    const PacketIndex& index() const { return *frames; }
    // The size of the images this reader gives.
    QSize outputSize() const;

    // The frame shown at `seconds`; from 0 up to a late first frame, the first frame. Throws
    // MediaError(invalidRange) when no frame is shown then (before 0, at or after the end of
    // the last frame), CancelledError, or MediaError.
    VideoFrame frameAt(double seconds, const CancellationTokenPtr& token = {});
    // The frame with this presentation index.
    VideoFrame frame(std::size_t index, const CancellationTokenPtr& token = {});

    // The frame with this presentation index or, while skipping, the first frame after it that
    // the decoder gives. Throws MediaError(frameUnavailable) when none comes.
    VideoFrame frameOrLater(std::size_t index, const CancellationTokenPtr& token = {});
    void setSkipping(Skipping skipping);
    Skipping skipping() const { return skip; }

    // Every frame shown in [from, to), in order: the first is the one shown at `from`.
    void readForward(double from, double to, const FrameHandler& handler,
                     const CancellationTokenPtr& token = {});
    // The same frames from the last to the first, decoded in chunks of at most `chunkFrames`
    // frames (one group of pictures when it is shorter), so memory stays bounded.
    void readReverse(double from, double to, const FrameHandler& handler,
                     const CancellationTokenPtr& token = {}, std::size_t chunkFrames = 32);

    // frameAt on a worker thread of the global pool; the GUI thread never decodes.
    static QCoro::Task<VideoFrame> frameAtAsync(const QString& path, double seconds,
                                                Options options, CancellationTokenPtr token);

private:
    // Decodes frames first…last (presentation indices) and hands each converted one on.
    // With `acceptsLater`, a frame after the wanted one is handed on in its place.
    void decode(std::size_t first, std::size_t last, const FrameHandler& handler,
                const CancellationTokenPtr& token, bool acceptsLater = false);
    void seekTo(std::size_t keyFrame);
    // The next decoded frame, or null at the end of the stream.
    AVFrame* receive();
    // The presentation index of a decoded frame, if it is one of the index's frames.
    std::optional<std::size_t> indexOfFrame(const AVFrame& picture) const;
    VideoFrame makeFrame(const AVFrame& decoded, std::size_t index);
    std::pair<std::size_t, std::size_t> framesIn(double from, double to) const;

    Options settings;
    MediaAsset media;
    MediaTrack videoTrack;
    std::shared_ptr<const PacketIndex> frames;
    FormatContextPtr format;
    CodecContextPtr decoder;
    PacketPtr packet;
    FramePtr decoded;
    FrameConverter converter;
    bool drained = false;
    Skipping skip = Skipping::none;
    // The index of the frame the decoder gives next when reading on, if known: the one after
    // the frame that came out last.
    std::optional<std::size_t> nextIndex;
};

} // namespace morvane::av

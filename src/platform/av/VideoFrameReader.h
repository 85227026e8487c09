#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AvHandles.h"
#include "platform/av/FrameConverter.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/VideoFrame.h"

#include <QCoroTask>
#include <QSize>

#include <functional>
#include <memory>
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
        // A picture smaller than `maximumSize` is enlarged to fit it too (frames made at the size
        // they are shown).
        bool scalesUp = false;
        // RGBA8888, or premultiplied ARGB32 for pictures that go to the screen (Qt draws it
        // without converting it).
        QImage::Format format = QImage::Format_RGBA8888;
        // The decoder's threads; 0: as many as libavcodec chooses for the machine.
        int decoderThreads = 0;
        // The preview's readers: the pictures frame() decodes are kept in ShownPictures for
        // other readers, and never taken from there (the reader decodes its own frames, as its
        // counts say). Every other reader's frame() takes a kept picture of the frame it is
        // asked for instead of decoding it.
        bool sharesPictures = false;
        // The images' buffers are memory the display server can map, so that they are put on
        // the screen without a copy (VideoSurface).
        bool shareableImages = false;
    };

    // What the reader did so far, for measures and tests.
    struct Counts {
        // Decoder flushes: one per seek.
        std::int64_t decoderFlushes = 0;
        // Image buffers allocated for converted frames.
        std::int64_t allocatedImages = 0;
    };

    // Returns false to stop a read.
    using FrameHandler = std::function<bool(VideoFrame&&)>;

    // Opens the file and reads its packet index. The decoder is set up when the reader first
    // decodes (the file's stream information read then), so that a reader that only takes kept
    // pictures (Options::sharesPictures) never sets one up. Throws MediaError.
    explicit VideoFrameReader(const QString& path);
    VideoFrameReader(const QString& path, Options options);
    // Decodes through `input`, opened and probed on the file `asset` describes, in whatever
    // state its last reading left it (as after reading the packet index through it). Throws
    // MediaError.
    VideoFrameReader(MediaAsset asset, std::unique_ptr<PayloadSkippingInput> input,
                     Options options);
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
    // The frame with this presentation index (see Options::sharesPictures).
    VideoFrame frame(std::size_t index, const CancellationTokenPtr& token = {});

    // Reading on while playing: the frame `target`, or the first after it that the decoder gives
    // (a damaged or mislabelled picture is passed over). The decoder goes on from where it
    // stands (it seeks only when it stands past `target` or has not started, and is never flushed
    // otherwise); the frames before `target` are decoded only as far as later frames need them:
    // the decoder leaves out the non-reference ones where every packet's own time says which
    // frame it holds (never in MPEG-4 Part 2, whose B-frames may be packed into the packet
    // before), and none of them is converted. Leaving frames out never changes the frame
    // given: when the target does not come out, the run is decoded again whole. With
    // `jumpsToKeyFrame` the packets before the last key frame at or before `target` are not
    // decoded at all. When the stream ends first, the last frame decoded comes instead (none
    // when nothing was decoded).
    std::optional<VideoFrame> readOn(std::size_t target, bool jumpsToKeyFrame,
                                     const CancellationTokenPtr& token = {});

    // A picture as the decoder gave it, with the presentation index it stands for.
    struct Picture {
        FramePtr decoded;
        std::size_t index = 0;
    };
    // readOn without the conversion: the picture is converted by `converted`, on any thread,
    // while this reader decodes on.
    std::optional<Picture> readPictureOn(std::size_t target, bool jumpsToKeyFrame,
                                         const CancellationTokenPtr& token = {});
    // The frame of a picture read by this reader, converted as it converts its own frames. Any
    // thread may call it while the reader reads on: it reads only what never changes after the
    // reader is opened.
    VideoFrame converted(const Picture& picture, FrameConverter& with) const;
    // The same at another bound of the upright image (a thumbnail of the picture).
    VideoFrame converted(const Picture& picture, FrameConverter& with, QSize maximumSize) const;
    // The picture of frameAt(seconds) as the decoder gave it, unconverted and not turned by the
    // track's rotation; the same errors.
    Picture pictureAt(double seconds, const CancellationTokenPtr& token = {});
    Counts counts() const;
    // Sets up the decoder now, as the first decoding does otherwise: for a reader made ready
    // before it is used. Throws MediaError.
    void openDecoder();

    // Every frame shown in [from, to), in order: the first is the one shown at `from`.
    void readForward(double from, double to, const FrameHandler& handler,
                     const CancellationTokenPtr& token = {});
    // The same frames from the last to the first, decoded in chunks of at most `chunkFrames`
    // frames (one group of pictures when it is shorter), so memory stays bounded.
    void readReverse(double from, double to, const FrameHandler& handler,
                     const CancellationTokenPtr& token = {}, std::size_t chunkFrames = 32);

    // frameAt on a worker thread (runOnWorker); the GUI thread never decodes.
    static QCoro::Task<VideoFrame> frameAtAsync(const QString& path, double seconds,
                                                Options options, CancellationTokenPtr token);

private:
    // Decodes frames first…last (presentation indices) and hands each converted one on.
    // With `acceptsLater`, a frame after the wanted one is handed on in its place.
    void decode(std::size_t first, std::size_t last, const FrameHandler& handler,
                const CancellationTokenPtr& token, bool acceptsLater = false);
    // The same with the decoder's pictures, unconverted, and their presentation indices.
    using PictureHandler = std::function<bool(const AVFrame& picture, std::size_t index)>;
    void decodePictures(std::size_t first, std::size_t last, const PictureHandler& handler,
                        const CancellationTokenPtr& token, bool acceptsLater = false);
    void seekTo(std::size_t keyFrame);
    // The next decoded frame, or null at the end of the stream.
    AVFrame* receive();
    // The presentation index of a decoded frame, if it is one of the index's frames.
    std::optional<std::size_t> indexOfFrame(const AVFrame& picture) const;
    // Whether a packet of the track goes to the decoder while reading on, and how the decoder
    // treats it.
    bool admits(const AVPacket& packet);
    // Whether the decoder may leave out the non-reference frames shown before a target.
    bool leavesOutNonReferenceFrames() const;
    // For one read: the packets shown before frame `target` leave out their non-reference
    // frames where the file allows it; the decoder decodes everything again afterwards.
    class SkipScope {
    public:
        SkipScope(VideoFrameReader& reader, std::size_t target);
        ~SkipScope();
        SkipScope(const SkipScope&) = delete;
        SkipScope& operator=(const SkipScope&) = delete;

    private:
        VideoFrameReader& reader;
    };
    // The frame a picture decoded while reading on stands for: the first indexed at or after its
    // time, or the one after the previous picture when it has none.
    std::size_t playedIndex(const AVFrame& picture, std::optional<std::size_t> previous) const;
    VideoFrame makeFrame(const AVFrame& decoded, std::size_t index, FrameConverter& with,
                         QSize maximumSize) const;
    std::pair<std::size_t, std::size_t> framesIn(double from, double to) const;
    void chooseTrack();

    Options settings;
    MediaAsset media;
    MediaTrack videoTrack;
    std::shared_ptr<const PacketIndex> frames;
    // The file is read through one of these two.
    FormatContextPtr ownFormat;
    std::unique_ptr<PayloadSkippingInput> input;
    AVFormatContext* format = nullptr;
    CodecContextPtr decoder;
    PacketPtr packet;
    FramePtr decoded;
    FrameConverter converter{settings.shareableImages ? FramePool::Memory::shareable
                                                      : FramePool::Memory::ordinary};
    bool drained = false;
    std::int64_t flushes = 0;
    // While reading: packets shown before this pts may leave out non-reference frames…
    std::optional<std::int64_t> skipsBefore;
    // Whether reading on leaves out non-reference frames before its target: where a packet's
    // time surely names the frame decoded from it.
    bool skipsNonReference = false;
    // Whether a packet went to the decoder with its frame left out, since the read began.
    bool skippedFrames = false;
    // … and non-key packets are dropped until the key frame with this pts.
    std::optional<std::int64_t> dropsUntilKey;
    // The index of the frame the decoder gives next when reading on, if known.
    std::optional<std::size_t> nextIndex;
};

} // namespace morvane::av

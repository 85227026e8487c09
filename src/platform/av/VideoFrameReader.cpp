#include "platform/av/VideoFrameReader.h"

#include "platform/av/StreamDecoder.h"

#include "platform/av/MediaError.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/ShownPictures.h"

#include "platform/WorkerTask.h"

#include <algorithm>
#include <vector>

namespace morvane::av {

namespace {

// A preview's reader keeps the picture it read on to for other readers (ShownPictures), where it is
// surely that frame: stamped with the frame's own time (one without a time stands for the frame
// after the one before it).
void share(const VideoFrameReader::Options& settings,
           const std::shared_ptr<const PacketIndex>& index,
           const VideoFrameReader::Picture& picture) {
    if (!settings.sharesPictures)
        return;
    const AVFrame& decoded = *picture.decoded;
    const std::int64_t pts = decoded.best_effort_timestamp != AV_NOPTS_VALUE
                                 ? decoded.best_effort_timestamp
                                 : decoded.pts;
    if (pts == index->entries()[picture.index].pts)
        ShownPictures::keep(index, picture.index, decoded);
}

} // namespace

VideoFrameReader::VideoFrameReader(const QString& path) : VideoFrameReader(path, Options()) {}

VideoFrameReader::VideoFrameReader(const QString& path, Options options)
    : settings(std::move(options)), media(MediaAsset::open(path)) {
    chooseTrack();
    frames = media.packetIndex(videoTrack.id);
    // The file is held open from here; its stream information is read when decoding starts.
    const RefusedPictureSize refused;
    ownFormat = StreamDecoder::openHeader(path, refused);
    format = ownFormat.get();
    packet.reset(av_packet_alloc());
    decoded.reset(av_frame_alloc());
}

VideoFrameReader::VideoFrameReader(MediaAsset asset, std::unique_ptr<PayloadSkippingInput> input,
                                   Options options)
    : settings(std::move(options)), media(std::move(asset)), input(std::move(input)) {
    chooseTrack();
    frames = media.packetIndex(videoTrack.id);
    format = this->input->format();
    packet.reset(av_packet_alloc());
    decoded.reset(av_frame_alloc());
}

void VideoFrameReader::openDecoder() {
    if (decoder)
        return;
    const RefusedPictureSize refused;
    // A file the reader opened itself has only its header read; an input handed in is probed.
    if (ownFormat)
        StreamDecoder::readStreamInfo(*format, media.path(), refused);
    decoder = StreamDecoder::openDecoder(*format, media.path(), videoTrack.streamIndex,
                                         settings.decoderThreads, refused);
    skipsNonReference = leavesOutNonReferenceFrames();
}

void VideoFrameReader::chooseTrack() {
    const MediaTrack* chosen =
        settings.trackId ? media.track(*settings.trackId) : media.firstVideoTrack();
    if (!chosen || chosen->type != MediaType::video)
        throw MediaError(MediaError::Case::noVideoTrack, media.path());
    videoTrack = *chosen;
    if (!settings.appliesPreferredTransform)
        videoTrack.rotation = 0;
}

VideoFrameReader::~VideoFrameReader() = default;

QSize VideoFrameReader::outputSize() const {
    return FrameConverter::outputSize(videoTrack.codedSize, settings.maximumSize,
                                      videoTrack.rotation, settings.scalesUp);
}

std::optional<std::size_t> VideoFrameReader::indexOfFrame(const AVFrame& picture) const {
    const std::int64_t pts = picture.best_effort_timestamp != AV_NOPTS_VALUE
                                 ? picture.best_effort_timestamp
                                 : picture.pts;
    // The frames a decoder hands out when it is drained at the end of the stream may carry no
    // time (the ffmpeg program counts them on from the frame before): the next one in order.
    if (pts == AV_NOPTS_VALUE)
        return nextIndex && *nextIndex < frames->size() ? nextIndex : std::nullopt;
    const auto& entries = frames->entries();
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), pts,
        [](const PacketIndex::Entry& entry, std::int64_t t) { return entry.pts < t; });
    if (found == entries.end() || found->pts != pts)
        return std::nullopt;
    return std::size_t(found - entries.begin());
}

void VideoFrameReader::seekTo(std::size_t keyFrame) {
    // Every decoding starts with a seek.
    openDecoder();
    avcodec_flush_buffers(decoder.get());
    ++flushes;
    drained = false;
    nextIndex.reset();
    const PacketIndex::Entry& key = frames->entries()[keyFrame];
    // Where timestamps restart or jump (MPEG transport and program streams), a seek by time
    // searches them and may land a group of pictures late; ffplay seeks those by bytes too.
    const bool byBytes = (format->iformat->flags & AVFMT_TS_DISCONT) && key.position >= 0;
    const int code =
        byBytes
            ? av_seek_frame(format, videoTrack.streamIndex, key.position, AVSEEK_FLAG_BYTE)
            : av_seek_frame(format, videoTrack.streamIndex, key.seekTime(), AVSEEK_FLAG_BACKWARD);
    if (code < 0)
        throw MediaError(MediaError::Case::decodingFailed, media.path(),
                         MediaError::ffmpegText(code));
}

AVFrame* VideoFrameReader::receive() {
    for (;;) {
        const int received = avcodec_receive_frame(decoder.get(), decoded.get());
        if (received == 0)
            return decoded.get();
        if (received == AVERROR_EOF)
            return nullptr;
        if (received != AVERROR(EAGAIN))
            throw MediaError(MediaError::Case::decodingFailed, media.path(),
                             MediaError::ffmpegText(received));
        if (drained)
            return nullptr;
        const int read = av_read_frame(format, packet.get());
        if (read == AVERROR_EOF) {
            drained = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (read < 0)
            throw MediaError(MediaError::Case::decodingFailed, media.path(),
                             MediaError::ffmpegText(read));
        if (packet->stream_index == videoTrack.streamIndex && admits(*packet)) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet is skipped, as players do; the frame it carried is missed
            // and reported by the caller that wanted it.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                throw MediaError(MediaError::Case::decodingFailed, media.path(),
                                 MediaError::ffmpegText(sent));
            }
        }
        av_packet_unref(packet.get());
    }
}

VideoFrame VideoFrameReader::makeFrame(const AVFrame& picture, std::size_t index,
                                       FrameConverter& with, QSize maximumSize) const {
    VideoFrame frame;
    frame.image =
        with.convert(picture, maximumSize, videoTrack.rotation, settings.scalesUp, settings.format);
    frame.index = index;
    frame.pts = frames->entries()[index].pts;
    frame.time = frames->seconds(frame.pts);
    frame.duration = frames->seconds(frames->frameEnd(index)) - frame.time;
    return frame;
}

void VideoFrameReader::decodePictures(std::size_t first, std::size_t last,
                                      const PictureHandler& handler,
                                      const CancellationTokenPtr& token, bool acceptsLater) {
    std::size_t key = frames->keyFrameAtOrBefore(first);
    // Reading on from where the decoder stands beats a seek unless a later key frame is
    // closer to the target.
    if (!nextIndex || *nextIndex > first || key > *nextIndex)
        seekTo(key);
    // The frames shown before the first one are decoded only as far as later frames need them.
    const SkipScope skipping(*this, first);
    std::size_t wanted = first;
    for (;;) {
        checkCancellation(token);
        AVFrame* picture = receive();
        if (!picture) {
            nextIndex.reset();
            throw MediaError(MediaError::Case::frameUnavailable, media.path());
        }
        const auto index = indexOfFrame(*picture);
        if (!index)
            continue;
        nextIndex = *index + 1;
        if (*index < wanted)
            continue;
        if (*index > wanted && wanted == first && skippedFrames) {
            // Frames were left out and the first one did not come out: decoded again whole,
            // so that leaving frames out never changes the frames given.
            skipsBefore.reset();
            skippedFrames = false;
            seekTo(key);
            continue;
        }
        if (*index > wanted && acceptsLater)
            wanted = *index;
        if (*index > wanted) {
            // The wanted frame did not come out: an open group of pictures needs the key
            // frame before; a frame that never decodes is unavailable.
            if (wanted == first && key > 0) {
                key = frames->keyFrameAtOrBefore(key - 1);
                seekTo(key);
                continue;
            }
            nextIndex.reset();
            throw MediaError(MediaError::Case::frameUnavailable, media.path());
        }
        if (!handler(*picture, wanted) || wanted == last)
            return;
        ++wanted;
    }
}

void VideoFrameReader::decode(std::size_t first, std::size_t last, const FrameHandler& handler,
                              const CancellationTokenPtr& token, bool acceptsLater) {
    decodePictures(
        first, last,
        [&](const AVFrame& picture, std::size_t index) {
            return handler(makeFrame(picture, index, converter, settings.maximumSize));
        },
        token, acceptsLater);
}

VideoFrame VideoFrameReader::frame(std::size_t index, const CancellationTokenPtr& token) {
    if (index >= frames->size())
        throw MediaError(MediaError::Case::invalidRange, media.path());
    if (!settings.sharesPictures) {
        checkCancellation(token);
        // The picture a preview decoded for this very frame of this version of the file is the
        // one decoding would give.
        if (const FramePtr shown = ShownPictures::find(frames, index))
            return makeFrame(*shown, index, converter, settings.maximumSize);
    }
    VideoFrame result;
    decodePictures(
        index, index,
        [&](const AVFrame& picture, std::size_t) {
            if (settings.sharesPictures)
                ShownPictures::keep(frames, index, picture);
            result = makeFrame(picture, index, converter, settings.maximumSize);
            return false;
        },
        token);
    return result;
}

bool VideoFrameReader::admits(const AVPacket& sent) {
    const std::int64_t pts = sent.pts != AV_NOPTS_VALUE ? sent.pts : sent.dts;
    if (dropsUntilKey) {
        if (!(sent.flags & AV_PKT_FLAG_KEY) || (pts != AV_NOPTS_VALUE && pts < *dropsUntilKey))
            return false;
        dropsUntilKey.reset();
    }
    // Per packet, so that the level changes without a flush: a skipped frame is one that no
    // other frame refers to. Only a packet's own presentation time tells when its frame is
    // shown: a decoding time is earlier (AVI and MPEG program streams give B-frames none where
    // they are reordered by more than one frame), so a packet without one is decoded.
    const bool skips = skipsBefore && sent.pts != AV_NOPTS_VALUE && sent.pts < *skipsBefore;
    decoder->skip_frame = skips ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    skippedFrames |= skips;
    return true;
}

VideoFrameReader::SkipScope::SkipScope(VideoFrameReader& reader, std::size_t target)
    : reader(reader) {
    if (reader.skipsNonReference)
        reader.skipsBefore = reader.frames->entries()[target].pts;
    reader.skippedFrames = false;
}

VideoFrameReader::SkipScope::~SkipScope() {
    reader.skipsBefore.reset();
    reader.dropsUntilKey.reset();
    reader.skippedFrames = false;
    if (reader.decoder)
        reader.decoder->skip_frame = AVDISCARD_DEFAULT;
}

bool VideoFrameReader::leavesOutNonReferenceFrames() const {
    // MPEG-4 Part 2 may pack a B-frame into the packet before its own ('packed B-frames', as
    // DivX and Xvid write AVI): the decoder decodes each packet's picture when the next packet
    // comes, so a packet's time names the frame before the one a skip drops, and a skipped
    // packet also loses the picture it carries for the next one.
    if (decoder->codec_id == AV_CODEC_ID_MPEG4)
        return false;
    // Where packets lack presentation times, the decoder stamps a frame with the decoding time
    // of the packet that lets it out: a frame left out shifts those stamps, and a later frame
    // comes out under the target's time.
    return std::none_of(frames->entries().begin(), frames->entries().end(),
                        [](const PacketIndex::Entry& entry) { return entry.packetTime; });
}

std::size_t VideoFrameReader::playedIndex(const AVFrame& picture,
                                          std::optional<std::size_t> previous) const {
    const std::int64_t pts = picture.best_effort_timestamp != AV_NOPTS_VALUE
                                 ? picture.best_effort_timestamp
                                 : picture.pts;
    if (pts == AV_NOPTS_VALUE)
        return std::min(previous ? *previous + 1 : nextIndex.value_or(0), frames->size() - 1);
    const auto& entries = frames->entries();
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), pts,
        [](const PacketIndex::Entry& entry, std::int64_t t) { return entry.pts < t; });
    return std::min(std::size_t(found - entries.begin()), frames->size() - 1);
}

std::optional<VideoFrame> VideoFrameReader::readOn(std::size_t target, bool jumpsToKeyFrame,
                                                   const CancellationTokenPtr& token) {
    const std::optional<Picture> picture = readPictureOn(target, jumpsToKeyFrame, token);
    if (!picture)
        return std::nullopt;
    return converted(*picture, converter);
}

std::optional<VideoFrameReader::Picture>
VideoFrameReader::readPictureOn(std::size_t target, bool jumpsToKeyFrame,
                                const CancellationTokenPtr& token) {
    if (target >= frames->size())
        throw MediaError(MediaError::Case::invalidRange, media.path());
    const auto& entries = frames->entries();
    std::size_t key = frames->keyFrameAtOrBefore(target);
    const bool seeks = !nextIndex || *nextIndex > target;
    if (seeks)
        seekTo(key);
    else if (jumpsToKeyFrame && key > *nextIndex)
        dropsUntilKey = entries[key].seekTime();
    const SkipScope skipping(*this, target);
    bool steppedBack = false;

    Picture last{FramePtr(av_frame_alloc()), 0};
    std::optional<std::size_t> lastIndex;
    for (;;) {
        checkCancellation(token);
        AVFrame* picture = receive();
        if (!picture)
            break;
        const std::size_t index = playedIndex(*picture, lastIndex);
        av_frame_unref(last.decoded.get());
        av_frame_move_ref(last.decoded.get(), picture);
        last.index = index;
        lastIndex = index;
        if (index > target && skippedFrames) {
            // The target did not come out though frames were left out before it: a picture
            // that stands for another packet's time was among them. The run is decoded again
            // whole, so that leaving frames out never changes the frame given.
            skipsBefore.reset();
            skippedFrames = false;
            seekTo(key);
            lastIndex.reset();
            continue;
        }
        if (index > target && seeks && !steppedBack && key > 0) {
            // The seek landed past the target's picture: an open group of pictures, or a key
            // frame the index files under the wrong picture (B-frames packed into a key frame's
            // packet are shown before it), needs the key frame before.
            steppedBack = true;
            key = frames->keyFrameAtOrBefore(key - 1);
            seekTo(key);
            lastIndex.reset();
            continue;
        }
        if (index >= target) {
            nextIndex = index + 1;
            share(settings, frames, last);
            return last;
        }
    }
    nextIndex.reset();
    if (!lastIndex)
        return std::nullopt;
    share(settings, frames, last);
    return last;
}

VideoFrame VideoFrameReader::converted(const Picture& picture, FrameConverter& with) const {
    return makeFrame(*picture.decoded, picture.index, with, settings.maximumSize);
}

VideoFrame VideoFrameReader::converted(const Picture& picture, FrameConverter& with,
                                       QSize maximumSize) const {
    return makeFrame(*picture.decoded, picture.index, with, maximumSize);
}

VideoFrameReader::Counts VideoFrameReader::counts() const {
    return {flushes, converter.allocatedImages()};
}

VideoFrame VideoFrameReader::frameAt(double seconds, const CancellationTokenPtr& token) {
    checkCancellation(token);
    if (!std::isfinite(seconds) || frames->empty())
        throw MediaError(MediaError::Case::invalidRange, media.path());
    const auto index = frames->frameAt(frames->streamTime(seconds));
    if (!index)
        throw MediaError(MediaError::Case::invalidRange, media.path());
    return frame(*index, token);
}

VideoFrameReader::Picture VideoFrameReader::pictureAt(double seconds,
                                                      const CancellationTokenPtr& token) {
    checkCancellation(token);
    if (!std::isfinite(seconds) || frames->empty())
        throw MediaError(MediaError::Case::invalidRange, media.path());
    const auto index = frames->frameAt(frames->streamTime(seconds));
    if (!index)
        throw MediaError(MediaError::Case::invalidRange, media.path());
    Picture result{FramePtr(av_frame_alloc()), *index};
    decodePictures(
        *index, *index,
        [&result](const AVFrame& picture, std::size_t) {
            if (av_frame_ref(result.decoded.get(), &picture) < 0)
                throw MediaError(MediaError::Case::decodingFailed);
            return false;
        },
        token);
    return result;
}

std::pair<std::size_t, std::size_t> VideoFrameReader::framesIn(double from, double to) const {
    const std::int64_t start = frames->streamTime(from);
    const std::int64_t end = frames->streamTime(to);
    const std::size_t first = frames->frameAt(start).value_or(frames->firstFrameAtOrAfter(start));
    // Frames that start before `to`.
    const std::size_t afterLast = frames->firstFrameAtOrAfter(end);
    return {first, afterLast};
}

void VideoFrameReader::readForward(double from, double to, const FrameHandler& handler,
                                   const CancellationTokenPtr& token) {
    const auto [first, afterLast] = framesIn(from, to);
    if (first >= afterLast)
        return;
    decode(first, afterLast - 1, handler, token);
}

void VideoFrameReader::readReverse(double from, double to, const FrameHandler& handler,
                                   const CancellationTokenPtr& token, std::size_t chunkFrames) {
    const auto [first, afterLast] = framesIn(from, to);
    chunkFrames = std::max<std::size_t>(chunkFrames, 1);
    std::size_t end = afterLast;
    while (end > first) {
        const std::size_t last = end - 1;
        std::size_t start = std::max(first, frames->keyFrameAtOrBefore(last));
        if (last - start + 1 > chunkFrames)
            start = last + 1 - chunkFrames;
        std::vector<VideoFrame> chunk;
        chunk.reserve(last - start + 1);
        decode(
            start, last,
            [&chunk](VideoFrame&& frame) {
                chunk.push_back(std::move(frame));
                return true;
            },
            token);
        for (auto frame = chunk.rbegin(); frame != chunk.rend(); ++frame) {
            checkCancellation(token);
            if (!handler(std::move(*frame)))
                return;
        }
        end = start;
    }
}

QCoro::Task<VideoFrame> VideoFrameReader::frameAtAsync(const QString& path, double seconds,
                                                       Options options,
                                                       CancellationTokenPtr token) {
    return runOnWorker([path, seconds, options = std::move(options), token]() {
        VideoFrameReader reader(path, options);
        return reader.frameAt(seconds, token);
    });
}

} // namespace morvane::av

/*
 * Each pass opens a new decoder on the shared demuxer, seeks if needed, then alternates between
 * taking decoded frames and feeding packets until the visitor stops, `end` is reached or the file
 * runs out. Frames go through a resampler made for that pass, and the visitor gets each converted
 * chunk with its sample position. The demuxer's place outlives a pass, so `moved` tells the next
 * one that it can't rely on standing at the start.
 */
#include "platform/av/AudioStreamVisit.h"

#include "platform/av/MediaError.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/StereoResampler.h"
#include "platform/av/StreamDecoder.h"

#include <algorithm>
#include <vector>

namespace morvane::av {

AudioStreamVisit::AudioStreamVisit(const QString& path) {
    const RefusedPictureSize refused;
    format = StreamDecoder::openInput(path, refused);
    media = MediaAsset::describe(path, *format, refused);
}

void AudioStreamVisit::run(int streamIndex, std::int64_t start, std::int64_t end,
                           const Visitor& visitor, const CancellationTokenPtr& token) {
    constexpr int rate = 48000;
    const QString& path = media.path();
    const RefusedPictureSize refused;
    const CodecContextPtr opened =
        StreamDecoder::openDecoder(*format, path, streamIndex, 1, refused);
    AVCodecContext* decoder = opened.get();
    AVStream* stream = format->streams[streamIndex];
    // Added to seek targets and taken off timestamps, so that sample 0 is the media's start even
    // when the stream's own timestamps start elsewhere.
    const std::int64_t origin = StreamDecoder::mediaStart(*format, stream->time_base);
    if (start > 0 || moved) {
        std::int64_t target = origin + av_rescale_q(std::max<std::int64_t>(start, 0),
                                                    AVRational{1, rate}, stream->time_base);
        // Back to the start means back to the first packet, which may lie before 0 (AAC's
        // priming packet, which the decoder needs for the first samples to come out as they do
        // when the file is read from its opening).
        if (start <= 0 && avformat_index_get_entries_count(stream) > 0)
            target = std::min(target, avformat_index_get_entry(stream, 0)->timestamp);
        // The target is in the stream's time base, as av_seek_frame expects when given a stream
        // index: sample 48000 in a 1/44100 base is `origin` + 44100. The backward flag lands at or
        // before it, so the first chunks can precede `start`.
        if (const int code = av_seek_frame(format.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD);
            code < 0)
            throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    }
    // Set before any packet is read, so that a later pass from 0 seeks back even if this one ends
    // by an exception.
    moved = true;

    PacketPtr packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    ResampleContextPtr resampler;
    std::int64_t position = 0;
    std::vector<float> chunk;
    bool going = true;
    const auto convert = [&](const AVFrame* frame) {
        const int converted = convertToStereo(resampler.get(), frame, chunk, path);
        // The resampler may hold samples back and give none for a frame; the visitor is then not
        // called.
        if (converted > 0)
            going = visitor(chunk.data(), position, converted);
        // Advanced after the visit, which needs the chunk's first sample. With `end` 48000, a
        // chunk of 1024 at 47616 is handed out whole and ends the pass at 48640.
        position += converted;
        going = going && position < end;
    };

    bool drained = false;
    while (going) {
        checkCancellation(token);
        const int received = avcodec_receive_frame(decoder, decoded.get());
        if (received == AVERROR_EOF)
            break;
        if (received == AVERROR(EAGAIN)) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) {
                drained = true;
                // A null packet puts the decoder into draining: it gives out the frames it still
                // holds, then AVERROR_EOF, which leaves the loop.
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (read < 0)
                throw MediaError(MediaError::Case::decodingFailed, path,
                                 MediaError::ffmpegText(read));
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(decoder, packet.get());
            av_packet_unref(packet.get());
            continue;
        }
        if (received < 0)
            throw MediaError(MediaError::Case::decodingFailed, path,
                             MediaError::ffmpegText(received));
        // Made from the first decoded frame rather than from the stream's header. Only that
        // frame's timestamp places the pass; later positions are counted from the converted
        // samples.
        if (!resampler) {
            resampler = openStereoResampler(*decoded, path);
            const std::int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? decoded->best_effort_timestamp
                                         : decoded->pts;
            if (pts != AV_NOPTS_VALUE)
                position = av_rescale_q_rnd(pts - origin, stream->time_base, AVRational{1, rate},
                                            AV_ROUND_NEAR_INF);
        }
        convert(decoded.get());
        av_frame_unref(decoded.get());
    }
    // A null frame flushes the samples the resampler still holds. This is done only when the
    // stream ran out, not when the visitor or `end` stopped the pass.
    if (resampler && drained && going)
        convert(nullptr);
}

} // namespace morvane::av

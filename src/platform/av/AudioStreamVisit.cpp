#include "platform/av/AudioStreamVisit.h"

#include "platform/av/MediaError.h"
#include "platform/av/StereoResampler.h"
#include "platform/av/StreamDecoder.h"

#include <vector>

namespace morvane::av {

void AudioStreamVisit::run(const QString& path, int streamIndex, std::int64_t start,
                           std::int64_t end, const Visitor& visitor,
                           const CancellationTokenPtr& token) {
    constexpr int rate = 48000;
    StreamDecoder opened = StreamDecoder::open(path, streamIndex, 1);
    AVFormatContext* format = opened.format.get();
    AVCodecContext* decoder = opened.decoder.get();
    const AVStream* stream = format->streams[streamIndex];
    if (start > 0) {
        const std::int64_t target = av_rescale_q(start, AVRational{1, rate}, stream->time_base);
        if (const int code = av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
            code < 0)
            throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    ResampleContextPtr resampler;
    std::int64_t position = 0;
    std::vector<float> chunk;
    bool going = true;
    const auto convert = [&](const AVFrame* frame) {
        const int converted = convertToStereo(resampler.get(), frame, chunk, path);
        if (converted > 0)
            going = visitor(chunk.data(), position, converted);
        position += converted;
        going = going && position < end;
    };

    bool drained = false;
    while (going) {
        if (token)
            token->checkCancellation();
        const int received = avcodec_receive_frame(decoder, decoded.get());
        if (received == AVERROR_EOF)
            break;
        if (received == AVERROR(EAGAIN)) {
            const int read = av_read_frame(format, packet.get());
            if (read == AVERROR_EOF) {
                drained = true;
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
        if (!resampler) {
            resampler = openStereoResampler(*decoded, path);
            const std::int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? decoded->best_effort_timestamp
                                         : decoded->pts;
            if (pts != AV_NOPTS_VALUE)
                position = av_rescale_q_rnd(pts, stream->time_base, AVRational{1, rate},
                                            AV_ROUND_NEAR_INF);
        }
        convert(decoded.get());
        av_frame_unref(decoded.get());
    }
    if (resampler && drained && going)
        convert(nullptr);
}

} // namespace morvane::av

/*
 * Decodes one audio track of a file into interleaved stereo samples, addressed by their index from
 * the media's start. A read that begins where the last one ended goes on decoding; any other start
 * seeks first. Decoded samples beyond the requested range are kept in `carry` for the next read.
 * This state makes a reader fit for one caller at a time, and `readAsync` therefore opens its own.
 */
#include "platform/av/AudioReader.h"

#include "platform/av/StereoResampler.h"
#include "platform/av/StreamDecoder.h"

#include "platform/WorkerTask.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace morvane::av {

AudioReader::AudioReader(const QString& path, std::optional<int> trackId)
    : media(MediaAsset::open(path)) {
    const MediaTrack* chosen = trackId ? media.track(*trackId) : media.firstAudioTrack();
    if (!chosen || chosen->type != MediaType::audio)
        throw MediaError(MediaError::Case::noAudioTrack, path);
    audioTrack = *chosen;

    StreamDecoder opened = StreamDecoder::open(path, audioTrack.streamIndex, 1);
    format = std::move(opened.format);
    decoder = std::move(opened.decoder);
    // In the stream's time base; added to seek targets and taken off timestamps, so that sample 0
    // is the media's start.
    origin = StreamDecoder::mediaStart(*format, format->streams[audioTrack.streamIndex]->time_base);
    packet.reset(av_packet_alloc());
    decoded.reset(av_frame_alloc());
}

void AudioReader::restartAt(std::int64_t start) {
    const AVStream* stream = format->streams[audioTrack.streamIndex];
    // Seek a little early: audio packets do not start exactly on the wanted sample.
    const std::int64_t seekTarget =
        origin + av_rescale_q(std::max<std::int64_t>(start - sampleRate / 10, 0),
                              AVRational{1, sampleRate}, stream->time_base);
    avcodec_flush_buffers(decoder.get());
    // Without a resampler and a position, the next decoded frame sets both anew from its own
    // timestamp.
    resampler.reset();
    position.reset();
    carry.clear();
    drained = false;
    // Cleared before the seek: if that fails, the next read seeks again.
    readEnd.reset();
    if (const int code =
            av_seek_frame(format.get(), audioTrack.streamIndex, seekTarget, AVSEEK_FLAG_BACKWARD);
        code < 0)
        throw MediaError(MediaError::Case::decodingFailed, media.path(),
                         MediaError::ffmpegText(code));
}

std::vector<float> AudioReader::read(std::int64_t start, std::int64_t frameCount,
                                     const AudioMix* mix, const CancellationTokenPtr& token) {
    frameCount = std::max<std::int64_t>(frameCount, 0);
    // Starts as silence, which remains wherever the track has no samples, such as past its end.
    std::vector<float> output(std::size_t(frameCount) * channels, 0.0f);
    if (frameCount == 0)
        return output;
    const std::int64_t end = start + frameCount;
    const AVStream* stream = format->streams[audioTrack.streamIndex];

    // Also true when `readEnd` is empty, as on the first read.
    if (readEnd != start)
        restartAt(start);
    readEnd = end;

    std::vector<float> later;
    std::int64_t laterStart = 0;
    // Sorts samples by index. For a range of 1000 to 1500, a chunk of 1024 starting at 900 loses
    // its first 100, fills the range with 500 and leaves 424 in `later`, with `laterStart` 1500.
    const auto place = [&](const float* samples, std::int64_t first, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t at = first + i;
            if (at >= start && at < end) {
                const std::size_t offset = std::size_t(at - start) * channels;
                output[offset] = samples[i * channels];
                output[offset + 1] = samples[i * channels + 1];
            } else if (at >= end) {
                if (later.empty())
                    laterStart = at;
                later.insert(later.end(), samples + i * channels, samples + count * channels);
                return;
            }
        }
    };
    // What the last read had left over comes first; if it reaches past `end` as well, the rest
    // lands in `later` again.
    if (!carry.empty())
        place(carry.data(), carryStart, std::int64_t(carry.size() / channels));
    carry.clear();

    std::vector<float> chunk;
    const auto convert = [&](const AVFrame* frame) {
        const int converted = convertToStereo(resampler.get(), frame, chunk, media.path());
        place(chunk.data(), *position, converted);
        *position += converted;
    };

    // The position is unknown until a frame is decoded after a seek. If it is already at `end` or
    // beyond, the carried samples were enough and nothing is decoded.
    while (!position || *position < end) {
        checkCancellation(token);
        const int received = avcodec_receive_frame(decoder.get(), decoded.get());
        if (received == AVERROR_EOF)
            break;
        if (received == AVERROR(EAGAIN)) {
            if (drained)
                break;
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) {
                drained = true;
                // A null packet tells the decoder that no more input comes; it then gives out the
                // frames it still holds before reporting the end.
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (read < 0)
                throw MediaError(MediaError::Case::decodingFailed, media.path(),
                                 MediaError::ffmpegText(read));
            if (packet->stream_index == audioTrack.streamIndex)
                avcodec_send_packet(decoder.get(), packet.get());
            // Packets of other streams are skipped, but they too must be released before the next
            // one is read.
            av_packet_unref(packet.get());
            continue;
        }
        if (received < 0)
            throw MediaError(MediaError::Case::decodingFailed, media.path(),
                             MediaError::ffmpegText(received));
        if (!resampler) {
            resampler = openStereoResampler(*decoded, media.path());
            const std::int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? decoded->best_effort_timestamp
                                         : decoded->pts;
            // Only the first frame's timestamp is used; after it the position advances by the
            // number of samples converted, so chunks join without gaps.
            position = av_rescale_q(pts - origin, stream->time_base, AVRational{1, sampleRate});
        }
        convert(decoded.get());
        av_frame_unref(decoded.get());
    }
    // At the end of the file a last conversion runs without a frame. It needs the resampler and
    // position, which exist only if a frame was decoded.
    if (resampler && drained && *position < end)
        convert(nullptr);
    carry = std::move(later);
    carryStart = laterStart;

    // The gain touches only `output`; `carry` stays unscaled, since the next read applies the mix
    // it is given.
    if (mix) {
        for (std::int64_t i = 0; i < frameCount; ++i) {
            const float gain =
                mix->volume(audioTrack.id, MediaTime::unitsToTicks(start + i, sampleRate));
            output[std::size_t(i) * 2] *= gain;
            output[std::size_t(i) * 2 + 1] *= gain;
        }
    }
    return output;
}

QCoro::Task<std::vector<float>> AudioReader::readAsync(QString path, std::optional<int> trackId,
                                                       std::int64_t start, std::int64_t frameCount,
                                                       std::optional<AudioMix> mix,
                                                       CancellationTokenPtr token) {
    // Captured by value, so the task has its own copies, and the pointer to the mix refers to the
    // copy inside the lambda.
    return runOnWorker([=]() {
        AudioReader reader(path, trackId);
        return reader.read(start, frameCount, mix ? &*mix : nullptr, token);
    });
}

} // namespace morvane::av

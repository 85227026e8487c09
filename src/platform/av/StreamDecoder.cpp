/*
 * Opens a media file in steps: container header, stream information, then a decoder for one
 * stream. open() runs them all, while the separate steps let a caller keep one demuxer for several
 * streams. On an FFmpeg failure each step asks the RefusedPictureSize first, so that a refused
 * size is reported ahead of the general error.
 */
#include "platform/av/StreamDecoder.h"

#include "platform/av/DecoderPictures.h"
#include "platform/av/MediaError.h"
#include "platform/av/RefusedPictureSize.h"

namespace morvane::av {

StreamDecoder StreamDecoder::open(const QString& path, int streamIndex, int threadCount) {
    // Made before any FFmpeg call, as it has to be watching when a size is refused.
    const RefusedPictureSize refused;
    StreamDecoder opened;
    opened.format = openInput(path, refused);
    opened.decoder = openDecoder(*opened.format, path, streamIndex, threadCount, refused);
    return opened;
}

FormatContextPtr StreamDecoder::openInput(const QString& path, const RefusedPictureSize& refused) {
    FormatContextPtr format = openHeader(path, refused);
    readStreamInfo(*format, path, refused);
    return format;
}

void StreamDecoder::readStreamInfo(AVFormatContext& format, const QString& path,
                                   const RefusedPictureSize& refused) {
    if (const int code = avformat_find_stream_info(&format, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
}

FormatContextPtr StreamDecoder::openHeader(const QString& path, const RefusedPictureSize& refused) {
    AVFormatContext* raw = nullptr;
    const QByteArray name = path.toUtf8();
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
    return FormatContextPtr(raw);
}

CodecContextPtr StreamDecoder::openDecoder(AVFormatContext& format, const QString& path,
                                           int streamIndex, int threadCount,
                                           const RefusedPictureSize& refused) {
    // This changes the shared demuxer: opening a decoder for another stream stops packets of the
    // earlier one from being returned.
    for (unsigned i = 0; i < format.nb_streams; ++i)
        format.streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The index is used unchecked, so the caller must pass one below nb_streams.
    const AVStream* stream = format.streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(MediaError::Case::decodingFailed, path, QStringLiteral("no decoder"));
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // Packets keep the stream's time base, which the decoder needs to interpret their timestamps.
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = threadCount;
    // Attached before avcodec_open2, so that it is in place when the codec starts up.
    DecoderPictures::attach(*decoder);
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    }
    return decoder;
}

std::int64_t StreamDecoder::mediaStart(const AVFormatContext& format, AVRational base) {
    if (format.start_time == AV_NOPTS_VALUE)
        return 0;
    // start_time counts microseconds: 1400000 in a base of 1/90000 becomes 126000.
    return av_rescale_q(format.start_time, AVRational{1, AV_TIME_BASE}, base);
}

} // namespace morvane::av

#include "platform/av/StreamDecoder.h"

#include "platform/av/MediaError.h"
#include "platform/av/RefusedPictureSize.h"

namespace morvane::av {

StreamDecoder StreamDecoder::open(const QString& path, int streamIndex, int threadCount) {
    StreamDecoder opened;
    AVFormatContext* raw = nullptr;
    const QByteArray name = path.toUtf8();
    const RefusedPictureSize refused;
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
    opened.format.reset(raw);
    if (const int code = avformat_find_stream_info(raw, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        raw->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = raw->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(MediaError::Case::decodingFailed, path, QStringLiteral("no decoder"));
    opened.decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(opened.decoder.get(), stream->codecpar);
    opened.decoder->pkt_timebase = stream->time_base;
    opened.decoder->thread_count = threadCount;
    if (const int code = avcodec_open2(opened.decoder.get(), codec, nullptr); code < 0) {
        refused.check(path);
        throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    }
    return opened;
}

} // namespace morvane::av

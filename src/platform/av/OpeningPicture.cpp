#include "platform/av/OpeningPicture.h"

#include "platform/av/AvioSeek.h"
#include "platform/av/FrameConverter.h"
#include "platform/av/MediaError.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/StreamDecoder.h"

#include <QFile>

#include <cstring>

namespace morvane::av {
namespace {

// A stream whose first packets hold no key frame shows no picture until its index is read.
constexpr int packetsTried = 120;
constexpr int bufferSize = 64 * 1024;

// Reads the file of an input at a position of its own.
struct SharedReading {
    const PayloadSkippingInput& input;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<SharedReading*>(opaque);
        const QByteArray bytes = self->input.peek(self->position, size);
        if (bytes.isEmpty())
            return AVERROR_EOF;
        std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
        self->position += bytes.size();
        return int(bytes.size());
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<SharedReading*>(opaque);
        const std::int64_t target =
            AvioSeek::target(self->position, self->input.size(), offset, whence);
        if (target >= 0 && !AvioSeek::asksSize(whence))
            self->position = target;
        return target;
    }
};

struct InputDeleter {
    void operator()(AVIOContext* context) const {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

} // namespace

QImage OpeningPicture::decode(const PayloadSkippingInput& input, const MediaTrack& track) {
    const QString& path = input.path();
    SharedReading reading{input};
    const std::unique_ptr<AVIOContext, InputDeleter> io(
        avio_alloc_context(static_cast<unsigned char*>(av_malloc(bufferSize)), bufferSize, 0,
                           &reading, &SharedReading::read, nullptr, &SharedReading::seek));
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The container's header gives what the decoder needs; its stream information is not read.
    // avformat_open_input frees the context when it fails.
    const QByteArray name = QFile::encodeName(path);
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0)
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    // Closed before its input goes.
    const FormatContextPtr format(raw);
    if (track.streamIndex < 0 || track.streamIndex >= int(format->nb_streams))
        return {};
    // One picture: decoded on this thread, without the latency of a decoder's frame threads.
    const RefusedPictureSize refused;
    const CodecContextPtr decoder =
        StreamDecoder::openDecoder(*format, path, track.streamIndex, 1, refused);
    const PacketPtr packet(av_packet_alloc());
    // The packets up to the first key frame go in, and the decoder is drained then: the key
    // frame comes out at once instead of after the frames its reordering holds back.
    bool key = false;
    for (int sent = 0; !key && sent < packetsTried;) {
        if (av_read_frame(format.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == track.streamIndex) {
            ++sent;
            key = packet->flags & AV_PKT_FLAG_KEY;
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    const FramePtr picture(av_frame_alloc());
    if (avcodec_receive_frame(decoder.get(), picture.get()) < 0)
        return {};
    FrameConverter converter;
    return converter.convert(*picture, {}, track.rotation, false,
                             QImage::Format_ARGB32_Premultiplied);
}

} // namespace morvane::av

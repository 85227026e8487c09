#include "platform/av/PacketBytes.h"

#include "platform/av/AvHandles.h"

#include <QFile>

namespace morvane::av {

namespace {

FormatContextPtr opened(const QString& path) {
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return nullptr;
    return FormatContextPtr(raw);
}

// The payload of the first packet of `stream` read from where the file stands, whose pts is
// `pts` when one is given; none after `limit` packets of that stream.
std::optional<QByteArray> packetOf(AVFormatContext* format, int stream,
                                   std::optional<std::int64_t> pts, int limit) {
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        return std::nullopt;
    for (int seen = 0; seen < limit && av_read_frame(format, packet.get()) >= 0;) {
        if (packet->stream_index == stream) {
            ++seen;
            if (!pts || packet->pts == *pts) {
                QByteArray bytes(reinterpret_cast<const char*>(packet->data), packet->size);
                av_packet_unref(packet.get());
                return bytes;
            }
        }
        av_packet_unref(packet.get());
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> PacketBytes::firstPicture(const QString& path) {
    const FormatContextPtr format = opened(path);
    if (!format)
        return std::nullopt;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return packetOf(format.get(), int(i), std::nullopt, 1);
    }
    return std::nullopt;
}

std::optional<QByteArray> PacketBytes::at(const QString& path, int streamIndex, std::int64_t pts) {
    const FormatContextPtr format = opened(path);
    if (!format || streamIndex < 0 || unsigned(streamIndex) >= format->nb_streams)
        return std::nullopt;
    if (av_seek_frame(format.get(), streamIndex, pts, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    // The seek lands on a key frame at or before the packet; a group of pictures later it is
    // not found.
    return packetOf(format.get(), streamIndex, pts, 600);
}

} // namespace morvane::av

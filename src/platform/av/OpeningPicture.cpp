#include "platform/av/OpeningPicture.h"

#include "platform/av/FrameConverter.h"
#include "platform/av/MediaError.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/SharedDemuxer.h"
#include "platform/av/StreamDecoder.h"

namespace morvane::av {
namespace {

// A stream whose first packets hold no key frame shows no picture until its index is read.
constexpr int packetsTried = 120;

} // namespace

QImage OpeningPicture::decode(const PayloadSkippingInput& input, const MediaTrack& track) {
    const QString& path = input.path();
    // The container's header gives what the decoder needs; its stream information is not read.
    const SharedDemuxer demuxer(input);
    AVFormatContext* format = demuxer.format();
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
        if (av_read_frame(format, packet.get()) < 0)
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

/*
 * Each deleter passes its object to the FFmpeg function that frees that kind, and the aliases bind
 * them to std::unique_ptr, which calls a deleter only for a non-null pointer.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/av/DecoderPictures.h"

#include <memory>

namespace morvane::av {

// Owning handles for FFmpeg's objects, so that every exit path frees them.
struct FormatContextDeleter {
    // The FFmpeg functions that take a pointer's address set it to null; here that is only the
    // parameter's copy.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A decoder's own pool of pictures goes after the decoder.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const {
        // Detaching needs the living context, so it comes before the free. The local owner then
        // keeps the pictures until the function's closing brace, after the decoder is gone.
        const std::unique_ptr<DecoderPictures> pictures = DecoderPictures::detach(*context);
        avcodec_free_context(&context);
    }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResampleContextDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using ResampleContextPtr = std::unique_ptr<SwrContext, ResampleContextDeleter>;

} // namespace morvane::av

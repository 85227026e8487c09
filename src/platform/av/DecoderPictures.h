#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <mutex>

namespace morvane::av {

// The pictures of one video decoder, from a pool of buffers of its own: the decoder takes a buffer
// for every picture it makes and the pool keeps it for the next one when the picture is let go,
// so that decoding allocates nothing once warm. The buffers are mapped on their own
// (PictureMemory) and go back to the system when the decoder is freed and its last picture is let
// go, where libavcodec's own pool would leave them in glibc's heap. Pictures in formats the pool
// does not lay out (palettes, hardware frames) and decoders that cannot take outside buffers get
// libavcodec's own.
class DecoderPictures {
public:
    // Makes `decoder`, before it is opened, take its pictures from a pool of its own; the pool
    // is the decoder's `opaque` until `detach`.
    static void attach(AVCodecContext& decoder);
    // The pool of a decoder given one by `attach`, handed to the caller (null for another
    // decoder): for the decoder's deleter, which frees it after the decoder.
    static std::unique_ptr<DecoderPictures> detach(AVCodecContext& decoder);

    ~DecoderPictures();
    DecoderPictures(const DecoderPictures&) = delete;
    DecoderPictures& operator=(const DecoderPictures&) = delete;

private:
    DecoderPictures() = default;
    // libavcodec's get_buffer2: any of the decoder's threads.
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    static AVBufferRef* allocateBuffer(void* opaque, std::size_t size);
    static void freeBuffer(void* opaque, std::uint8_t* data);
    int take(AVCodecContext& decoder, AVFrame& frame);

    // Guarded by `mutex`: the pool of buffers laid out for pictures of this format and coded
    // size; another picture size makes a new pool (the old one goes when its pictures do).
    std::mutex mutex;
    AVBufferPool* pool = nullptr;
    int format = -1;
    int width = 0;
    int height = 0;
    int linesizes[4] = {};
    std::size_t offsets[4] = {};
    int planes = 0;
};

} // namespace morvane::av

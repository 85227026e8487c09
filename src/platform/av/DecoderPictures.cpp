#include "platform/av/DecoderPictures.h"

#include "platform/av/PictureMemory.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <new>

namespace morvane::av {
namespace {

// What libavcodec's own pool adds to every plane: room for the vector code's reads past a row's
// end, at the widest alignment it uses.
constexpr std::size_t planeAlignment = 64;
constexpr std::size_t planePadding = 16 + planeAlignment - 1;

std::size_t aligned(std::size_t bytes) {
    return (bytes + planeAlignment - 1) / planeAlignment * planeAlignment;
}

} // namespace

void DecoderPictures::attach(AVCodecContext& decoder) {
    if (decoder.codec_type != AVMEDIA_TYPE_VIDEO || !decoder.codec ||
        !(decoder.codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    decoder.opaque = new DecoderPictures;
    decoder.get_buffer2 = &DecoderPictures::getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Before FFmpeg 6 frame threads take an outside get_buffer2 only when told that it may be
    // called from any thread, as this one may.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

std::unique_ptr<DecoderPictures> DecoderPictures::detach(AVCodecContext& decoder) {
    if (decoder.get_buffer2 != &DecoderPictures::getBuffer)
        return nullptr;
    std::unique_ptr<DecoderPictures> pictures(static_cast<DecoderPictures*>(decoder.opaque));
    decoder.opaque = nullptr;
    decoder.get_buffer2 = &avcodec_default_get_buffer2;
    return pictures;
}

DecoderPictures::~DecoderPictures() {
    // Frees the idle buffers now and the pool with its last picture.
    av_buffer_pool_uninit(&pool);
}

int DecoderPictures::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!decoder->opaque || !format || decoder->hw_frames_ctx ||
        (format->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)))
        return avcodec_default_get_buffer2(decoder, frame, flags);
    return static_cast<DecoderPictures*>(decoder->opaque)->take(*decoder, *frame);
}

AVBufferRef* DecoderPictures::allocateBuffer(void*, std::size_t size) {
    void* block = nullptr;
    try {
        block = PictureMemory::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The buffer's size rides in its opaque pointer, for the unmapping.
    AVBufferRef* buffer = av_buffer_create(static_cast<std::uint8_t*>(block), size, &freeBuffer,
                                           reinterpret_cast<void*>(size), 0);
    if (!buffer)
        PictureMemory::release(block, size);
    return buffer;
}

void DecoderPictures::freeBuffer(void* opaque, std::uint8_t* data) {
    PictureMemory::release(data, reinterpret_cast<std::size_t>(opaque));
}

int DecoderPictures::take(AVCodecContext& decoder, AVFrame& frame) {
    std::lock_guard lock(mutex);
    if (!pool || frame.format != format || frame.width != width || frame.height != height) {
        // Laid out as libavcodec lays out its own: the coded size rounded up as the decoder
        // wants, rows as wide as every plane's alignment asks.
        int codedWidth = frame.width;
        int codedHeight = frame.height;
        int strideAlignment[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(&decoder, &codedWidth, &codedHeight, strideAlignment);
        const AVPixelFormat pixels = AVPixelFormat(frame.format);
        int rows[4] = {};
        for (bool unaligned = true; unaligned;) {
            if (const int code = av_image_fill_linesizes(rows, pixels, codedWidth); code < 0)
                return code;
            // Tries the next power of two of the width's alignment.
            codedWidth += codedWidth & ~(codedWidth - 1);
            unaligned = false;
            for (int i = 0; i < 4; ++i)
                unaligned |= strideAlignment[i] > 0 && rows[i] % strideAlignment[i] != 0;
        }
        const ptrdiff_t strides[4] = {rows[0], rows[1], rows[2], rows[3]};
        std::size_t sizes[4] = {};
        if (const int code = av_image_fill_plane_sizes(sizes, pixels, codedHeight, strides);
            code < 0)
            return code;
        std::size_t total = 0;
        planes = 0;
        for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
            offsets[i] = total;
            linesizes[i] = rows[i];
            total = aligned(total + sizes[i] + planePadding);
            ++planes;
        }
        if (planes == 0)
            return AVERROR(EINVAL);
        av_buffer_pool_uninit(&pool);
        pool = av_buffer_pool_init2(total, nullptr, &allocateBuffer, nullptr);
        if (!pool)
            return AVERROR(ENOMEM);
        format = frame.format;
        width = frame.width;
        height = frame.height;
    }
    frame.buf[0] = av_buffer_pool_get(pool);
    if (!frame.buf[0])
        return AVERROR(ENOMEM);
    for (int i = 0; i < planes; ++i) {
        frame.data[i] = frame.buf[0]->data + offsets[i];
        frame.linesize[i] = linesizes[i];
    }
    frame.extended_data = frame.data;
    return 0;
}

} // namespace morvane::av

#pragma once

#include "platform/av/AvHandles.h"
#include "platform/av/FramePool.h"

#include <QImage>
#include <QSize>

namespace morvane::av {

// The one conversion of decoded pictures into images, so that preview, stills and analyses
// agree: the stream's YCbCr matrix (untagged: BT.601 below 720 lines, BT.709 above) and range,
// RGBA8888 in sRGB (or premultiplied ARGB32, the format the screen takes without a conversion),
// scaled to fit a maximum size with the aspect kept, then turned upright by the track's rotation.
// The scaling is done by the same pass as the colour conversion, and the images come from a pool of
// reused buffers.
class FrameConverter {
public:
    FrameConverter() : FrameConverter(FramePool::Memory::ordinary) {}
    explicit FrameConverter(FramePool::Memory memory) : pool(FramePool::create(memory)) {}
    // Frees the pool's idle buffers; the images still out free theirs when they go.
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // `maximumSize` bounds the upright image; an empty size means the full size. With `scalesUp`
    // a smaller picture is enlarged to fit it too. `format` is RGBA8888 or premultiplied ARGB32
    // (opaque, so the same pixels either way).
    QImage convert(const AVFrame& frame, QSize maximumSize, int rotation, bool scalesUp = false,
                   QImage::Format format = QImage::Format_RGBA8888);

    // The upright size that `convert` gives for a coded size.
    static QSize outputSize(QSize codedSize, QSize maximumSize, int rotation,
                            bool scalesUp = false);

    // The YCbCr matrix of a decoded picture as libswscale names it (SWS_CS_…), by the rule above,
    // and whether its samples use the full range.
    static int colorMatrix(const AVFrame& frame);
    static bool isFullRange(const AVFrame& frame);
    // Whether a pixel format (AVPixelFormat) is one of the full-range "yuvj" formats.
    static bool isFullRangeFormat(int format);

    // Image buffers allocated so far (the pool reuses those whose images are gone).
    std::int64_t allocatedImages() const { return pool->allocations(); }

private:
    std::shared_ptr<FramePool> pool;
    ScaleContextPtr context;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int sourceSpace = -1;
    int sourceRange = -1;
    QImage::Format targetFormat = QImage::Format_Invalid;
    QSize scaledSize;
    // Where a picture that the track's rotation turns is scaled before it is turned.
    QImage unturned;
};

} // namespace morvane::av

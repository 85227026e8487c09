/*
 * Turns decoded frames into upright 32-bit images tagged as sRGB. convert() works out the size,
 * scales and converts the colours with swscale, and passes the result through rotated() when the
 * picture has to be turned. The swscale context and the buffer for unturned pictures are kept from
 * call to call and rebuilt when the frame or the wanted output changes, so calls on one converter
 * must not overlap.
 */
#include "platform/av/FrameConverter.h"

#include "platform/av/MediaError.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>

namespace morvane::av {
namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "premultiplied ARGB32 is written as BGRA");

// The frame's YCbCr matrix. Untagged video follows ffmpeg's and players' rule: BT.601 below 720
// lines (SD: DV, DVD, webcams), BT.709 from 720 lines up.
int swsColorSpace(const AVFrame& frame) {
    switch (frame.colorspace) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
        return frame.height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    // Tagged values without a case of their own, RGB among them, end here as well.
    default:
        return SWS_CS_ITU709;
    }
}

// `source` turned clockwise by a multiple of 90°, written into `target` (of the turned size).
QImage rotated(const QImage& source, int rotation, QImage target) {
    // Brings negative and large angles to 0 to 3 quarter turns: -90 gives -1, then 3, the same as
    // 270.
    const int turns = ((rotation / 90) % 4 + 4) % 4;
    const int width = source.width();
    const int height = source.height();
    uchar* pixels = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        // Both output formats take four bytes a pixel, so whole pixels are copied as one number,
        // whatever the order of their channels.
        const auto* row = reinterpret_cast<const quint32*>(source.constScanLine(y));
        // The last branch of each choice stands for three quarter turns; convert() does not call
        // this for full turns. With a 4 by 2 source turned once, pixel (0, 0) lands at (1, 0), the
        // top right corner of the 2 by 4 target.
        for (int x = 0; x < width; ++x) {
            // Where source pixel (x, y) lands.
            const int tx = turns == 1 ? height - 1 - y : turns == 2 ? width - 1 - x : y;
            const int ty = turns == 1 ? x : turns == 2 ? height - 1 - y : width - 1 - x;
            reinterpret_cast<quint32*>(pixels + ty * stride)[tx] = row[x];
        }
    }
    return target;
}

} // namespace

int FrameConverter::colorMatrix(const AVFrame& frame) {
    return swsColorSpace(frame);
}

// The YUVJ formats say full range by the format itself, so isFullRange() accepts them even when
// the frame's range field does not say so.
bool FrameConverter::isFullRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

bool FrameConverter::isFullRange(const AVFrame& frame) {
    return frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format);
}

FrameConverter::~FrameConverter() {
    pool->close();
}

// The limit applies to the picture after turning: 1920x1080 turned by 90° is 1080x1920, and within
// 640x640 the smaller scale, 1/3, gives 360x640. An empty limit means none. Each side stays at
// least 1, as a very thin picture could otherwise round to 0.
QSize FrameConverter::outputSize(QSize codedSize, QSize maximumSize, int rotation, bool scalesUp) {
    QSize upright = rotation % 180 == 0 ? codedSize : codedSize.transposed();
    if (maximumSize.isEmpty() || (!scalesUp && upright.width() <= maximumSize.width() &&
                                  upright.height() <= maximumSize.height()))
        return upright;
    const double scale = std::min(double(maximumSize.width()) / upright.width(),
                                  double(maximumSize.height()) / upright.height());
    return QSize(std::max(1, int(std::lround(upright.width() * scale))),
                 std::max(1, int(std::lround(upright.height() * scale))));
}

QImage FrameConverter::convert(const AVFrame& frame, QSize maximumSize, int rotation, bool scalesUp,
                               QImage::Format format) {
    if (format != QImage::Format_ARGB32_Premultiplied)
        format = QImage::Format_RGBA8888;
    const QSize upright =
        outputSize(QSize(frame.width, frame.height), maximumSize, rotation, scalesUp);
    // swscale does not turn pictures, so it gets the size before the turn, with the sides swapped
    // back.
    const QSize scaled = rotation % 180 == 0 ? upright : upright.transposed();
    const int range = isFullRange(frame);
    // The context is bound to all of these values; matrix and range are set on it once, when it is
    // made. If making it fails, it stays null, so the next call tries again whatever the stored
    // values are.
    if (!context || frame.width != sourceWidth || frame.height != sourceHeight ||
        frame.format != sourceFormat || frame.colorspace != sourceSpace || range != sourceRange ||
        scaled != scaledSize || format != targetFormat) {
        // Premultiplied ARGB32 lies in memory as B, G, R, A on the little-endian machines here.
        const AVPixelFormat target =
            format == QImage::Format_RGBA8888 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
        context.reset(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format),
                                     scaled.width(), scaled.height(), target, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr));
        if (!context)
            throw MediaError(MediaError::Case::decodingFailed, {},
                             QStringLiteral("unsupported picture format"));
        const int* coefficients = sws_getCoefficients(swsColorSpace(frame));
        // The source range follows the frame, while the output is full range. Brightness 0 and
        // contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture
        // unadjusted.
        sws_setColorspaceDetails(context.get(), coefficients, range, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
        sourceWidth = frame.width;
        sourceHeight = frame.height;
        sourceFormat = frame.format;
        sourceSpace = frame.colorspace;
        sourceRange = range;
        scaledSize = scaled;
        targetFormat = format;
    }
    // A picture to be turned is scaled into a buffer kept for that, so that only the upright
    // image comes from the pool.
    const bool turns = rotation % 360 != 0;
    QImage image;
    if (!turns)
        image = pool->take(scaled, format);
    else if (unturned.size() != scaled || unturned.format() != format)
        unturned = QImage(scaled, format);
    // Without a turn, swscale writes straight into the pooled image and the second pass is saved.
    QImage& target = turns ? unturned : image;
    uint8_t* planes[4] = {target.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(target.bytesPerLine()), 0, 0, 0};
    sws_scale(context.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (turns)
        image = rotated(unturned, rotation, pool->take(upright, format));
    // This only tags the image; the pixels stay as they are.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace morvane::av

/*
 * Sorts Qt's 32-bit formats by their byte order in memory and moves pictures between them,
 * relabelling the bytes where that is enough and converting where it is not. paintable() and
 * restored() form a pair around drawing: the caller keeps the original format and hands it back.
 * swappedFormat() and swappedView() exchange the names of the red and blue bytes and leave formats
 * alone on a big-endian machine.
 */
#include "platform/image/PixelFormat.h"

#include <QSysInfo>

namespace morvane::image {
namespace {

bool isRgbaOrder(QImage::Format format) {
    return format == QImage::Format_RGBA8888 || format == QImage::Format_RGBX8888 ||
           format == QImage::Format_RGBA8888_Premultiplied;
}

bool isArgbWord(QImage::Format format) {
    return format == QImage::Format_ARGB32 || format == QImage::Format_RGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

bool isFourByteImage(const QImage& image) {
    if (image.isNull())
        return false;
    const QImage::Format format = image.format();
    // ARGB formats are native 32-bit words, so only a little-endian machine stores them as blue,
    // green, red, alpha, with alpha last.
    return isRgbaOrder(format) ||
           (isArgbWord(format) && QSysInfo::ByteOrder == QSysInfo::LittleEndian);
}

ChannelOrder channelOrder(const QImage& image) {
    if (isRgbaOrder(image.format()))
        return {0, 1, 2};
    // Anything not in RGBA order lands here unchecked, so the picture must already be a four-byte
    // one.
    return {2, 1, 0};
}

QImage fourByteImage(QImage image) {
    if (image.isNull() || isFourByteImage(image))
        return image;
    return image.convertToFormat(QImage::Format_RGBA8888);
}

QImage paintable(QImage frame) {
    switch (frame.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        frame.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        return frame;
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        return frame;
    default:
        return frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
}

QImage restored(QImage drawn, QImage::Format format) {
    if (drawn.format() == format)
        return drawn;
    // Takes back paintable()'s relabelling without dividing by alpha. The remaining formats were
    // really converted there and need a conversion back.
    if (format == QImage::Format_RGBA8888 || format == QImage::Format_RGBX8888) {
        drawn.reinterpretAsFormat(format);
        return drawn;
    }
    return drawn.convertToFormat(format);
}

QImage::Format swappedFormat(QImage::Format format) {
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return format;
    switch (format) {
    case QImage::Format_RGBA8888:
        return QImage::Format_ARGB32;
    case QImage::Format_RGBX8888:
        return QImage::Format_RGB32;
    case QImage::Format_RGBA8888_Premultiplied:
        return QImage::Format_ARGB32_Premultiplied;
    case QImage::Format_ARGB32:
        return QImage::Format_RGBA8888;
    case QImage::Format_RGB32:
        return QImage::Format_RGBX8888;
    case QImage::Format_ARGB32_Premultiplied:
        return QImage::Format_RGBA8888_Premultiplied;
    default:
        return format;
    }
}

QImage swappedView(const QImage& image) {
    if (image.isNull() || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return image;
    const QImage::Format swapped = swappedFormat(image.format());
    // No partner format: the converted copy owns its bytes and, unlike the view below, does not
    // depend on `image`.
    if (swapped == image.format()) {
        QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        converted.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return converted;
    }
    // Built on const bytes, so Qt copies them before a write and `image` is not changed through
    // the view.
    return QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), swapped);
}

} // namespace morvane::image

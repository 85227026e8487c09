#include "platform/image/BilinearScale.h"

#include "platform/av/AvHandles.h"
#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace morvane::image {

namespace {

// libswscale refuses sides beyond this.
constexpr int largestSide = 16384;
// The source goes to the scalers in bands of rows of about this many bytes a channel, so that
// its channels are pulled apart in a small buffer that stays in the cache.
constexpr int bandBytes = 16384;

bool usableSide(int side) {
    return side >= 1 && side <= largestSide;
}

// A scaler per channel for this thread, kept for the sizes last asked: a context is not shared
// between threads, and making one costs about a tenth of a millisecond.
struct ChannelScalers {
    std::array<SwsContext*, 4> contexts{};
    ChannelScalers() = default;
    ChannelScalers(const ChannelScalers&) = delete;
    ChannelScalers& operator=(const ChannelScalers&) = delete;
    ~ChannelScalers() {
        for (SwsContext* context : contexts)
            sws_freeContext(context);
    }
};

// The premultiplied format of a four-byte picture's byte order.
QImage::Format premultiplied(QImage::Format format) {
    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QImage::Format_ARGB32_Premultiplied;
    default:
        return QImage::Format_RGBA8888_Premultiplied;
    }
}

// An enlargement: the filter interpolates between the two nearest pixels on each side, as Qt's
// bilinear transform does several times faster, in its own word order faster still (the
// picture drawn with red and blue named the other way round). The part is drawn from a view of
// its own pixels, so that its edges repeat outward as the filter's do.
QImage enlarged(const QImage& source, QRect part, QSize size) {
    const QImage::Format format = premultiplied(source.format());
    const QImage view(source.constBits() + qsizetype(part.y()) * source.bytesPerLine() +
                          qsizetype(part.x()) * 4,
                      part.width(), part.height(), source.bytesPerLine(), format);
    QImage result(size, swappedFormat(format));
    if (result.isNull())
        return result;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), swappedView(view));
    painter.end();
    result.reinterpretAsFormat(format);
    return result;
}

// A reduction on at least one side: libswscale's bilinear filter on each channel.
QImage reduced(const QImage& source, QRect part, QSize size) {
    // An opaque picture stays opaque: its alpha is not scaled (the filter's roundings could take
    // it below 255 at large reductions).
    bool opaque = true;
    for (int y = part.y(); y < part.y() + part.height() && opaque; ++y) {
        const std::uint8_t* pixels = source.constScanLine(y) + qsizetype(part.x()) * 4;
        for (int x = 0; x < part.width(); ++x)
            opaque &= pixels[4 * x + 3] == 255;
    }
    const int scaledChannels = opaque ? 3 : 4;
    thread_local ChannelScalers scalers;
    for (int k = 0; k < scaledChannels; ++k) {
        SwsContext*& context = scalers.contexts[std::size_t(k)];
        context = sws_getCachedContext(context, part.width(), part.height(), AV_PIX_FMT_GRAY8,
                                       size.width(), size.height(), AV_PIX_FMT_GRAY8, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
        if (!context)
            return QImage();
    }
    QImage scaled(size, premultiplied(source.format()));
    if (scaled.isNull())
        return QImage();
    // Each channel is scaled on its own, as a plane of one byte a pixel: a packed picture would
    // go through YCbCr with its colour at half the width, several times slower. The planes are
    // fed a band of rows at a time, in order, as libswscale takes slices.
    const int width = part.width();
    const int band = std::clamp(bandBytes / width, 1, part.height());
    // Left uninitialised: every byte is written before it is read.
    const std::unique_ptr<std::uint8_t[]> bands(
        new std::uint8_t[std::size_t(4) * std::size_t(band) * std::size_t(width)]);
    const std::unique_ptr<std::uint8_t[]> planes(
        new std::uint8_t[std::size_t(4) * std::size_t(size.width()) * std::size_t(size.height())]);
    cv::Mat results[4];
    std::uint8_t* targets[4];
    for (int k = 0; k < 4; ++k) {
        targets[k] = planes.get() + std::size_t(k) * size.width() * size.height();
        results[k] = cv::Mat(size.height(), size.width(), CV_8UC1, targets[k]);
    }
    if (opaque)
        results[3].setTo(255);
    const cv::Mat whole = constMatOf(source);
    for (int top = part.y(); top < part.y() + part.height(); top += band) {
        const int rows = std::min(band, part.y() + part.height() - top);
        cv::Mat channels[4];
        for (int k = 0; k < 4; ++k)
            channels[k] = cv::Mat(rows, width, CV_8UC1,
                                  bands.get() + std::size_t(k) * std::size_t(band) * width);
        cv::split(whole(cv::Rect(part.x(), top, width, rows)), channels);
        for (int k = 0; k < scaledChannels; ++k) {
            const std::uint8_t* const from[4] = {channels[k].data, nullptr, nullptr, nullptr};
            const int fromStrides[4] = {width, 0, 0, 0};
            std::uint8_t* const to[4] = {targets[k], nullptr, nullptr, nullptr};
            const int toStrides[4] = {size.width(), 0, 0, 0};
            sws_scale(scalers.contexts[std::size_t(k)], from, fromStrides, top - part.y(), rows, to,
                      toStrides);
        }
    }
    cv::Mat merged = matOf(scaled);
    cv::merge(results, 4, merged);
    return scaled;
}

} // namespace

QImage bilinearScaled(const QImage& source, QRect part, QSize size) {
    if (source.isNull() || !isFourByteImage(source) || part.isEmpty() ||
        !source.rect().contains(part) || !usableSide(size.width()) || !usableSide(size.height()) ||
        !usableSide(part.width()) || !usableSide(part.height()))
        return QImage();
    QImage scaled;
    if (part.size() == size) {
        scaled = source.copy(part);
        scaled.reinterpretAsFormat(premultiplied(source.format()));
    } else if (size.width() >= part.width() && size.height() >= part.height()) {
        scaled = enlarged(source, part, size);
    } else {
        scaled = reduced(source, part, size);
    }
    if (!scaled.isNull())
        scaled.setColorSpace(source.colorSpace());
    return scaled;
}

QImage bilinearScaled(const QImage& source, QSize size) {
    return bilinearScaled(source, source.rect(), size);
}

} // namespace morvane::image

/*
 * Decodes mask PNGs to 8-bit grey pictures behind one cache for the process. A lookup by the PNG's
 * bytes comes first; on a miss the bytes are checked, read by Qt and brought to grey. Only a
 * picture that decoded is stored, so a null result never takes a cache entry.
 */
#include "tracking/DecodedMask.h"

#include "tracking/VideoBlurMaskSample.h"
#include "tracking/VideoBlurMaskValidation.h"

#include <QBuffer>
#include <QImageReader>

namespace morvane {
namespace {

constexpr qsizetype maskCountLimit = 96;
constexpr qsizetype maskCostLimit = 24 * 1024 * 1024;

QImage decoded(const QByteArray& png) {
    if (png.size() < VideoBlurMaskSample::minimumPngBytes ||
        png.size() > VideoBlurMaskSample::maximumPngBytes ||
        !VideoBlurMaskValidation::checkPng(png))
        return QImage();
    // QBuffer needs a pointer to a non-const array, which must outlive the reader.
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    // Over black: each pixel's grey scaled by its alpha.
    const QImage colour = image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(colour.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* out = grey.scanLine(y);
        // Adding 127 rounds to the nearest: grey 200 at alpha 200 gives 40127 / 255 = 157, where
        // plain division would give 156.
        for (int x = 0; x < colour.width(); ++x)
            out[x] = static_cast<uchar>((qGray(in[x]) * qAlpha(in[x]) + 127) / 255);
    }
    return grey;
}

} // namespace

DecodedMaskCache& decodedMaskCache() {
    static DecodedMaskCache cache(maskCountLimit, maskCostLimit);
    return cache;
}

QImage decodedMask(const QByteArray& png) {
    DecodedMaskCache& cache = decodedMaskCache();
    if (auto found = cache.find(png))
        return *found;
    // Decoding runs outside the cache's lock, so masks decode in parallel.
    QImage image = decoded(png);
    if (image.isNull())
        return image;
    // The cost counts whole rows with their padding. Two threads that miss on the same PNG each
    // decode it and insert equal pictures.
    cache.insert(png, image, static_cast<qsizetype>(image.bytesPerLine()) * image.height());
    return image;
}

} // namespace morvane

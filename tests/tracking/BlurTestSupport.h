#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace morvane::test {

// An 8-bit grey PNG of the given size, filled with one value: the form of a blur mask.
inline QByteArray greyPng(int width, int height, int value = 255) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(value);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A grey PNG of pseudo-random pixels, which PNG cannot compress.
inline QByteArray noisePng(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    unsigned state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            line[x] = static_cast<uchar>(state >> 16);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace morvane::test

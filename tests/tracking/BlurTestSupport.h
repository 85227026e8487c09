#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

namespace morvane::test {

// The picture as a file of the given format ("PNG", "JPEG", …) holds it.
inline QByteArray encodedImage(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An 8-bit grey PNG of the given size, filled with one value: the form of a blur mask.
inline QByteArray greyPng(int width, int height, int value = 255) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(value);
    return encodedImage(image);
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
    return encodedImage(image);
}

// A 64 × 64 grey PNG: a white disc of diameter 32 in the middle, over black.
inline QByteArray discPng() {
    QImage image(64, 64, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(16, 16, 32, 32));
    painter.end();
    return encodedImage(image);
}

} // namespace morvane::test

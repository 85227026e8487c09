#include "support/ImageComparison.h"

#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace morvane::test {
namespace {

// The PSNR of two pictures compared byte by byte in one format of `channels` bytes per pixel.
double bytePsnr(const QImage& a, const QImage& b, QImage::Format format, int channels) {
    if (a.isNull() || a.size() != b.size())
        return 0;
    // Both through the same conversion: Qt's grey of an RGBA8888 picture differs from that of
    // the same pixels in premultiplied ARGB32.
    const QImage first = a.convertToFormat(QImage::Format_RGBA8888).convertToFormat(format);
    const QImage second = b.convertToFormat(QImage::Format_RGBA8888).convertToFormat(format);
    double squares = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar* p = first.constScanLine(y);
        const uchar* q = second.constScanLine(y);
        for (int x = 0; x < first.width() * channels; ++x)
            squares += double(p[x] - q[x]) * double(p[x] - q[x]);
    }
    const double mean = squares / (double(first.width()) * first.height() * channels);
    return mean == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace

double psnr(const QImage& a, const QImage& b) {
    return bytePsnr(a, b, QImage::Format_RGB888, 3);
}

double lumaPsnr(const QImage& a, const QImage& b) {
    return bytePsnr(a, b, QImage::Format_Grayscale8, 1);
}

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.constScanLine(y), a.constScanLine(y) + a.bytesPerLine(),
                        b.constScanLine(y)))
            return false;
    return true;
}

QImage grabbed(QWidget& widget, QRect area) {
    return widget.grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace morvane::test

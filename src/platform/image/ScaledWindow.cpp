#include "platform/image/ScaledWindow.h"

#include "platform/image/PixelFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace morvane::image {
namespace {

// The bicubic kernel with a = −0.75, as OpenCV's and Qt's smooth scaling weigh their taps.
float cubic(double x) {
    constexpr double a = -0.75;
    x = std::abs(x);
    if (x <= 1)
        return float(((a + 2) * x - (a + 3)) * x * x + 1);
    if (x < 2)
        return float(((a * x - 5 * a) * x + 8 * a) * x - 4 * a);
    return 0;
}

// The four source pixels (edges repeated) and their weights for one pixel of the window.
struct Taps {
    std::array<int, 4> at{};
    std::array<float, 4> weight{};
};

// The taps of `count` window pixels from `offset` on, along an axis of `length` source pixels
// enlarged by `scale`: the centre of pixel i of the scaled axis lies at (i + 0.5) / scale − 0.5.
std::vector<Taps> tapsAlong(int count, double scale, int offset, int length) {
    std::vector<Taps> taps(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double u = (offset + i + 0.5) / scale - 0.5;
        const double base = std::floor(u);
        const double t = u - base;
        Taps& tap = taps[std::size_t(i)];
        for (int k = 0; k < 4; ++k) {
            tap.at[std::size_t(k)] = std::clamp(int(base) - 1 + k, 0, length - 1);
            tap.weight[std::size_t(k)] = cubic(t + 1 - k);
        }
    }
    return taps;
}

} // namespace

// Two passes of the separable kernel: across the source rows the window reaches, then down the
// window's rows. Each source row is resampled once however many window rows use it.
QImage scaledWindow(const QImage& source, double scaleX, double scaleY, QPoint offset, QSize size) {
    if (source.isNull() || size.isEmpty() || !(scaleX > 0) || !(scaleY > 0) ||
        !std::isfinite(scaleX) || !std::isfinite(scaleY) || !isFourByteImage(source))
        return {};
    const std::vector<Taps> columns = tapsAlong(size.width(), scaleX, offset.x(), source.width());
    const std::vector<Taps> rows = tapsAlong(size.height(), scaleY, offset.y(), source.height());
    int first = source.height() - 1;
    int last = 0;
    for (const Taps& row : rows) {
        first = std::min(first, row.at.front());
        last = std::max(last, row.at.back());
    }
    const std::size_t rowFloats = std::size_t(size.width()) * 4;
    std::vector<float> across(std::size_t(last - first + 1) * rowFloats);
    for (int y = first; y <= last; ++y) {
        const uchar* line = source.constScanLine(y);
        float* out = across.data() + std::size_t(y - first) * rowFloats;
        for (const Taps& column : columns) {
            const uchar* p0 = line + column.at[0] * 4;
            const uchar* p1 = line + column.at[1] * 4;
            const uchar* p2 = line + column.at[2] * 4;
            const uchar* p3 = line + column.at[3] * 4;
            const auto& w = column.weight;
            for (int c = 0; c < 4; ++c)
                out[c] = w[0] * float(p0[c]) + w[1] * float(p1[c]) + w[2] * float(p2[c]) +
                         w[3] * float(p3[c]);
            out += 4;
        }
    }
    QImage result(size, source.format());
    for (int y = 0; y < size.height(); ++y) {
        const Taps& row = rows[std::size_t(y)];
        const float* r0 = across.data() + std::size_t(row.at[0] - first) * rowFloats;
        const float* r1 = across.data() + std::size_t(row.at[1] - first) * rowFloats;
        const float* r2 = across.data() + std::size_t(row.at[2] - first) * rowFloats;
        const float* r3 = across.data() + std::size_t(row.at[3] - first) * rowFloats;
        const auto& w = row.weight;
        uchar* out = result.scanLine(y);
        for (std::size_t j = 0; j < rowFloats; ++j) {
            const float value = w[0] * r0[j] + w[1] * r1[j] + w[2] * r2[j] + w[3] * r3[j];
            out[j] = uchar(std::clamp(value + 0.5f, 0.0f, 255.0f));
        }
    }
    return result;
}

} // namespace morvane::image

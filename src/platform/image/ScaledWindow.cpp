#include "platform/image/ScaledWindow.h"

#include "platform/image/PixelFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// The four channels of a pixel, weighed together (GCC's and Clang's vectors: one SIMD register).
using Pixel = float __attribute__((vector_size(16)));

Pixel pixelAt(const float* channels) {
    Pixel pixel;
    std::memcpy(&pixel, channels, sizeof pixel);
    return pixel;
}

} // namespace

// Two passes of the separable kernel: across the source rows the window reaches, then down the
// window's rows. Each source row is resampled once however many window rows use it. Built for
// AVX2 as well and chosen at run time where the processor has it: the same operations in the same
// order (no fused multiply-adds), so the same pixels, eight floats at a time.
__attribute__((target_clones("avx2", "default"))) QImage
scaledWindow(const QImage& source, double scaleX, double scaleY, QPoint offset, QSize size) {
    if (source.isNull() || size.isEmpty() || !(scaleX > 0) || !(scaleY > 0) ||
        !std::isfinite(scaleX) || !std::isfinite(scaleY) || !isFourByteImage(source))
        return {};
    const std::vector<Taps> columns = tapsAlong(size.width(), scaleX, offset.x(), source.width());
    const std::vector<Taps> rows = tapsAlong(size.height(), scaleY, offset.y(), source.height());
    // The resampled source rows in use, in a ring: window rows move down the source, so each
    // source row is resampled once and the ring stays in the cache.
    constexpr int ringRows = 8;
    const std::size_t rowFloats = std::size_t(size.width()) * 4;
    std::vector<float> ring(ringRows * rowFloats);
    std::vector<float> sourceRow(std::size_t(source.width()) * 4);
    std::array<int, ringRows> held;
    held.fill(-1);
    const auto across = [&](int y) -> const float* {
        float* out = ring.data() + std::size_t(y % ringRows) * rowFloats;
        if (held[std::size_t(y % ringRows)] == y)
            return out;
        held[std::size_t(y % ringRows)] = y;
        // The row in floats first, in one pass the compiler vectorises, so that each tap is one
        // load of four channels.
        const uchar* line = source.constScanLine(y);
        for (std::size_t i = 0; i < sourceRow.size(); ++i)
            sourceRow[i] = float(line[i]);
        float* pixel = out;
        for (const Taps& column : columns) {
            const Pixel sum = column.weight[0] * pixelAt(&sourceRow[column.at[0] * 4]) +
                              column.weight[1] * pixelAt(&sourceRow[column.at[1] * 4]) +
                              column.weight[2] * pixelAt(&sourceRow[column.at[2] * 4]) +
                              column.weight[3] * pixelAt(&sourceRow[column.at[3] * 4]);
            std::memcpy(pixel, &sum, sizeof sum);
            pixel += 4;
        }
        return out;
    };
    QImage result(size, source.format());
    for (int y = 0; y < size.height(); ++y) {
        const Taps& row = rows[std::size_t(y)];
        // Edge rows repeat, so the four may coincide; each is made before the next is asked for
        // and none of them displaces another (they lie within four rows of each other).
        const float* r0 = across(row.at[0]);
        const float* r1 = across(row.at[1]);
        const float* r2 = across(row.at[2]);
        const float* r3 = across(row.at[3]);
        const float w0 = row.weight[0], w1 = row.weight[1], w2 = row.weight[2], w3 = row.weight[3];
        uchar* out = result.scanLine(y);
        for (std::size_t j = 0; j < rowFloats; ++j) {
            const float value = w0 * r0[j] + w1 * r1[j] + w2 * r2[j] + w3 * r3[j] + 0.5f;
            out[j] = uchar(value < 0 ? 0.0f : value > 255 ? 255.0f : value);
        }
    }
    return result;
}

} // namespace morvane::image

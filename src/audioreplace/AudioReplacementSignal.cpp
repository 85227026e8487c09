/*
 * Gives a file's floats as a span, without copying them where a mapping succeeds. read() settles
 * the source once, mapping or vector, and points `data` at it; samples(seconds) afterwards only
 * cuts a prefix of that span.
 */
#include "audioreplace/AudioReplacementSignal.h"

#include "tools/FileSystemError.h"

#include <bit>
#include <cmath>

namespace morvane {

static_assert(std::endian::native == std::endian::little,
              "analysis signals are little-endian floats, used in place");

AudioReplacementSignal AudioReplacementSignal::read(const QString& path) {
    AudioReplacementSignal signal;
    signal.file = std::make_unique<QFile>(path);
    if (!signal.file->open(QIODevice::ReadOnly))
        throw FileSystemError(path, signal.file->errorString());
    signal.count = static_cast<std::size_t>(signal.file->size()) / sizeof(float);
    if (signal.count == 0)
        return signal;
    const qint64 bytes = static_cast<qint64>(signal.count * sizeof(float));
    // A mapping starts on a page, so its floats are aligned.
    if (const uchar* mapped = signal.file->map(0, bytes)) {
        signal.data = reinterpret_cast<const float*>(mapped);
        return signal;
    }
    signal.copy.resize(signal.count);
    if (signal.file->read(reinterpret_cast<char*>(signal.copy.data()), bytes) != bytes)
        throw FileSystemError(path, signal.file->errorString());
    signal.data = signal.copy.data();
    return signal;
}

std::span<const float> AudioReplacementSignal::samples(double seconds) const {
    const double limit = std::ceil(seconds * sampleRate);
    // Written negated so that a NaN time also gives no samples.
    if (!(limit > 0))
        return {};
    // Compared as doubles before the cast, so an infinite or huge limit gives the whole signal;
    // 0.0003 s is 1.2 samples, rounded up to 2.
    return limit < static_cast<double>(count) ? samples().first(static_cast<std::size_t>(limit))
                                              : samples();
}

} // namespace morvane

#pragma once

#include <QFile>
#include <QString>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace morvane {

// An analysis signal read whole: headerless 32-bit little-endian float mono samples at
// 4000 Hz, ⌊bytes / 4⌋ of them (a trailing part of a sample is ignored). The file is mapped
// read-only when the file system allows it and read into memory otherwise. Move-only; the
// samples stay valid while the value lives. Analysis signals are cache files written whole and
// replaced only by renaming, so a mapped file never shrinks under the reader.
class AudioReplacementSignal {
public:
    static constexpr int sampleRate = 4000;

    // Throws FileSystemError when the file cannot be opened or read.
    static AudioReplacementSignal read(const QString& path);

    std::span<const float> samples() const { return {data, count}; }
    // The samples of the first `seconds` at most: ⌈seconds × 4000⌉ of them, none for a time
    // that is not above 0.
    std::span<const float> samples(double seconds) const;

private:
    AudioReplacementSignal() = default;

    std::unique_ptr<QFile> file;
    std::vector<float> copy;
    const float* data = nullptr;
    std::size_t count = 0;
};

} // namespace morvane

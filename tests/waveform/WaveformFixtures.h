#pragma once

#include "platform/PcmFile.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QStringList>

#include <functional>

namespace morvane::test {

// 48 kHz float WAV files made by ffmpeg from one aevalsrc expression per channel.
inline QString evaluatedSound(const QString& name, const QString& expression, double seconds,
                              int rate = 48000) {
    return MediaFixtures::make(
        name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(expression).arg(rate).arg(seconds),
               QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

// A 1 kHz sine at amplitude 0.5 in stereo (RMS 0.35355).
inline QString sine(double seconds) {
    return evaluatedSound(QStringLiteral("waveform-sine-%1s.wav").arg(seconds),
                          QStringLiteral("0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)"), seconds);
}

// A float CAF written through libsndfile: `frames` frames of `channels` channels at `rate`,
// sample (frame, channel) given by `value`.
inline QString pcmFile(const QString& folder, const QString& name, int rate, int channels,
                       std::int64_t frames, const std::function<float(std::int64_t, int)>& value) {
    const QString path = QDir(folder).filePath(name);
    PcmFile file = PcmFile::createFloatCaf(path, rate, channels);
    std::vector<float> block;
    for (std::int64_t at = 0; at < frames; at += 4096) {
        const std::int64_t count = std::min<std::int64_t>(4096, frames - at);
        block.assign(std::size_t(count * channels), 0.0f);
        for (std::int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                block[std::size_t(i * channels + c)] = value(at + i, c);
        file.write(block.data(), count);
    }
    file.close();
    return path;
}

} // namespace morvane::test

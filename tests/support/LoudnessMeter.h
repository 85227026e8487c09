#pragma once

#include <QString>

#include <vector>

namespace morvane::test {

// EBU R 128 figures of interleaved stereo 48 kHz float samples, measured by libebur128 (a meter
// of its own, independent of ffmpeg's loudnorm filter).
struct Loudness {
    // Integrated loudness, LUFS (-inf for silence).
    double integrated = 0;
    // The highest true peak of both channels, dBTP.
    double truePeak = 0;
};

Loudness loudness(const std::vector<float>& interleaved);

// The same over `seconds` of a file's first sound from `start`, decoded by ffmpeg to 48 kHz
// stereo float.
Loudness loudness(const QString& file, double start, double seconds);

} // namespace morvane::test

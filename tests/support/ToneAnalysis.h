#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::test {

// The frequency (Hz) of the strongest spectral peak in the left channel of interleaved stereo
// samples, over `frameCount` frames from `firstFrame` (clipped to the samples; at most the middle
// 8192 frames are used): Hann window, DFT bins, the peak placed between bins by a parabola.
// Accurate to well under 1 Hz for a clear tone; 0 when there is too little or only silence.
double dominantFrequency(const std::vector<float>& interleaved, int sampleRate,
                         std::int64_t firstFrame, std::int64_t frameCount);

// The level, dBFS, of one frequency in the left channel of interleaved stereo samples over
// [from, to) seconds (Goertzel's recurrence), so that other tones do not count; -240 when the range
// is not inside the samples.
double toneLevel(const std::vector<float>& interleaved, int sampleRate, double frequency,
                 double from, double to);

// The level, dBFS, of the energy within 20 Hz of one frequency in the left channel of
// interleaved stereo samples over [from, to) seconds, measured with FFTW on Hann-windowed blocks
// of 4096 frames and given as the amplitude of the sine that carries that energy; -240 when the
// range holds no whole block or no energy.
double toneEnergy(const std::vector<float>& interleaved, int sampleRate, double frequency,
                  double from, double to);

// The first stereo frame of interleaved samples where a channel's magnitude exceeds `threshold`.
std::optional<std::int64_t> firstLoudFrame(const std::vector<float>& interleaved, float threshold);

} // namespace morvane::test

/*
 * Measures tones in interleaved stereo samples, so that tests can check which sound is heard and
 * how loud it is. The tone functions read only the left channel, at the even indexes, while
 * firstLoudFrame looks at both. dominantFrequency and toneLevel evaluate single frequencies with a
 * recurrence; toneEnergy runs a Fourier transform over blocks and sums a band. The functions share
 * no state, and a range that cannot be measured gives 0 or -240 rather than an error.
 */
#include "support/ToneAnalysis.h"

#include "platform/dsp/FourierBuffer.h"
#include "platform/dsp/FourierTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane::test {

namespace {

// At most this many frames are analysed (the middle of a longer range): 5.9 Hz bins at 48 kHz.
constexpr std::int64_t maximumFrames = 8192;

// The magnitude of the DFT of `samples` at `bin` (Goertzel's recurrence).
double magnitude(const std::vector<double>& samples, int bin) {
    const double coefficient =
        2 * std::cos(2 * std::numbers::pi * bin / static_cast<double>(samples.size()));
    double previous = 0;
    double beforePrevious = 0;
    // Only the last two states are kept, so one bin costs a single pass and no complex arithmetic.
    for (const double sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Rounding can push the squared magnitude slightly below zero, which would make the root NaN.
    return std::sqrt(std::max(0.0, previous * previous + beforePrevious * beforePrevious -
                                       coefficient * previous * beforePrevious));
}

} // namespace

double dominantFrequency(const std::vector<float>& interleaved, int sampleRate,
                         std::int64_t firstFrame, std::int64_t frameCount) {
    const auto frames = std::int64_t(interleaved.size() / 2);
    // The start is clamped first and then bounds the end, so a range outside the samples becomes
    // empty instead of negative.
    std::int64_t begin = std::clamp<std::int64_t>(firstFrame, 0, frames);
    std::int64_t end = std::clamp<std::int64_t>(firstFrame + frameCount, begin, frames);
    if (end - begin > maximumFrames) {
        // One second at 48 kHz from frame 0 keeps frames 19904 to 28096: (48000 - 8192) / 2 =
        // 19904.
        begin += (end - begin - maximumFrames) / 2;
        end = begin + maximumFrames;
    }
    const auto size = std::size_t(end - begin);
    if (size < 16)
        return 0;
    std::vector<double> samples(size);
    for (std::size_t i = 0; i < size; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(size));
        samples[i] = hann * interleaved[std::size_t(2 * begin) + 2 * i];
    }
    std::vector<double> spectrum(size / 2);
    // Bin 0 stays zero and out of the search, so a constant offset is not taken for a tone.
    for (std::size_t bin = 1; bin < spectrum.size(); ++bin)
        spectrum[bin] = magnitude(samples, int(bin));
    const auto peak =
        std::size_t(std::max_element(spectrum.begin() + 1, spectrum.end()) - spectrum.begin());
    if (spectrum[peak] <= 0)
        return 0;
    // The peak between bins: a parabola through the logarithms of the three around it.
    double offset = 0;
    if (peak > 1 && peak + 1 < spectrum.size() && spectrum[peak - 1] > 0 &&
        spectrum[peak + 1] > 0) {
        const double left = std::log(spectrum[peak - 1]);
        const double middle = std::log(spectrum[peak]);
        const double right = std::log(spectrum[peak + 1]);
        // Logarithms of 1, 2 and 1.5 give 0.5 * (1 - 1.5) / (1 - 4 + 1.5), about 0.17 of a bin
        // towards the stronger right side.
        offset = 0.5 * (left - right) / (left - 2 * middle + right);
    }
    return (double(peak) + offset) * sampleRate / double(size);
}

std::optional<std::int64_t> firstLoudFrame(const std::vector<float>& interleaved, float threshold) {
    // The index counts single samples, so halving it gives the frame for either channel: samples 6
    // and 7 are both frame 3.
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        if (std::abs(interleaved[i]) > threshold)
            return std::int64_t(i / 2);
    return std::nullopt;
}

double toneLevel(const std::vector<float>& interleaved, int sampleRate, double frequency,
                 double from, double to) {
    const std::int64_t first = std::llround(from * sampleRate);
    const std::int64_t count = std::llround((to - from) * sampleRate);
    // The range is not clipped here, unlike in toneEnergy: it has to lie wholly inside the
    // samples.
    if (first < 0 || count <= 0 || std::size_t(first + count) * 2 > interleaved.size())
        return -240;
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    double s1 = 0, s2 = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
        const double s = double(interleaved[std::size_t(i) * 2]) + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // The tiny addend keeps the logarithm finite: silence gives 20 * log10(1e-12) = -240, the
    // value of an unusable range.
    return 20 * std::log10(std::sqrt(std::max(0.0, power)) / double(count) + 1e-12);
}

double toneEnergy(const std::vector<float>& interleaved, int sampleRate, double frequency,
                  double from, double to) {
    constexpr std::size_t block = 4096;
    constexpr double halfBand = 20;
    const auto frames = std::int64_t(interleaved.size() / 2);
    const std::int64_t first = std::max<std::int64_t>(0, std::llround(from * sampleRate));
    const std::int64_t last = std::min<std::int64_t>(frames, std::llround(to * sampleRate));
    // Frames after the last whole block are left out: half a second at 48 kHz is 24000 frames, so
    // 5 blocks are measured.
    const std::int64_t blocks = (last - first) / std::int64_t(block);
    const std::optional<FourierTransform> transform =
        FourierTransform::make(block, FourierTransform::Direction::forward);
    if (blocks <= 0 || !transform)
        return -240;
    const double binWidth = double(sampleRate) / double(block);
    // At 48 kHz a bin is 11.72 Hz wide, so 1000 Hz sums bins 83 to 88. The lower limit of 1 leaves
    // out the constant part.
    const auto low = std::size_t(std::max(1.0, std::floor((frequency - halfBand) / binWidth)));
    const auto high =
        std::min(block / 2, std::size_t(std::ceil((frequency + halfBand) / binWidth)));
    std::vector<float> windowed(block);
    FourierBuffer values(block);
    double power = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        const std::size_t start = std::size_t(first + b * std::int64_t(block));
        for (std::size_t i = 0; i < block; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / block);
            windowed[i] = float(hann * interleaved[2 * (start + i)]);
        }
        values.load(windowed);
        transform->apply(values);
        for (std::size_t bin = low; bin <= high; ++bin)
            power += std::norm(values[bin]);
    }
    // The mean over the blocks makes the level independent of the length of the range.
    power /= double(blocks);
    // A Hann-windowed sine of amplitude A puts N²·A²·3/32 into the bins of its positive side.
    const double amplitude = std::sqrt(power * 32 / (3 * double(block) * double(block)));
    return amplitude > 0 ? 20 * std::log10(amplitude) : -240;
}

} // namespace morvane::test

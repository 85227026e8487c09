#include "audioreplace/AudioReplacementSpectra.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace morvane {

AudioReplacementSpectra::LagSums
AudioReplacementSpectra::LagSums::first(std::span<const float> samples, long window) {
    LagSums sums;
    for (long i = 0; i < window; ++i) {
        sums.headSum += samples[i];
        sums.headSquares += double(samples[i]) * double(samples[i]);
    }
    return sums;
}

double AudioReplacementSpectra::LagSums::variance(long window) const {
    const double sum = headSum - tailSum;
    return headSquares - tailSquares - sum * sum / window;
}

void AudioReplacementSpectra::LagSums::step(std::span<const float> samples, long m, long window) {
    if (m + window < long(samples.size())) {
        const double entering = samples[m + window];
        headSum += entering;
        headSquares += entering * entering;
    }
    const double leaving = samples[m];
    tailSum += leaving;
    tailSquares += leaving * leaving;
}

void AudioReplacementSpectra::Lags::measure(std::span<const float> samples, long lagWindow,
                                            long lags, long stretch) {
    window = lagWindow;
    roughVariances.resize(std::size_t(lags));
    stretchStarts.clear();
    LagSums sums = LagSums::first(samples, window);
    const double inverseWindow = 1.0 / double(window);
    for (long from = 0; from < lags; from += stretch) {
        stretchStarts.push_back(sums);
        for (long m = from; m < std::min(from + stretch, lags); ++m) {
            // A product in place of the division, less far more than that can differ by (a few
            // units in the last place of the window's sum of squares): never above the exact
            // variance beyond the single-precision rounding the bound allows for.
            const double squares = sums.headSquares - sums.tailSquares;
            const double sum = sums.headSum - sums.tailSum;
            roughVariances[std::size_t(m)] =
                float(squares - sum * sum * inverseWindow - 1e-12 * std::abs(squares));
            sums.step(samples, m, window);
        }
    }
}

AudioReplacementSpectra::AudioReplacementSpectra(std::size_t budgetBytes)
    : kept(std::numeric_limits<qsizetype>::max(), qsizetype(budgetBytes)) {}

std::shared_ptr<AudioReplacementSpectra::Block>
AudioReplacementSpectra::block(long start, std::size_t length,
                               const std::function<void(FourierBuffer&)>& make) {
    if (const auto found = kept.find(start); found && (*found)->spectrum.size() == length)
        return *found;
    auto made = std::make_shared<Block>(length);
    make(made->spectrum);
    // The spectrum and a variance per lag, of which a block has fewer than twice its spectrum's
    // values.
    const std::size_t bytes = length * (sizeof(std::complex<float>) + 2 * sizeof(float));
    kept.insert(start, made, qsizetype(bytes));
    return made;
}

} // namespace morvane

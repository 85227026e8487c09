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

void AudioReplacementSpectra::Prefixes::measure(std::span<const float> samples,
                                                long prefixStretch) {
    stretch = prefixStretch;
    sums.clear();
    squares.clear();
    double sum = 0;
    double square = 0;
    for (std::size_t k = 0;; ++k) {
        if (k % std::size_t(stretch) == 0) {
            sums.push_back(sum);
            squares.push_back(square);
        }
        if (k == samples.size())
            break;
        sum += samples[k];
        square += double(samples[k]) * double(samples[k]);
    }
}

void AudioReplacementSpectra::Prefixes::expand(std::span<const float> samples,
                                               std::vector<double>& allSums,
                                               std::vector<double>& allSquares) const {
    const std::size_t count = samples.size();
    const auto length = std::size_t(stretch);
    allSums.resize(count + 1);
    allSquares.resize(count + 1);
    // The whole stretches, eight side by side (their sums do not wait for one another), then
    // the rest one by one.
    constexpr std::size_t together = 8;
    const std::size_t whole = count / length;
    const auto stepOn = [&](std::size_t k) {
        const double value = samples[k];
        allSums[k + 1] = allSums[k] + value;
        allSquares[k + 1] = allSquares[k] + value * value;
    };
    std::size_t first = 0;
    for (; first + together <= whole; first += together) {
        for (std::size_t j = 0; j < together; ++j) {
            allSums[(first + j) * length] = sums[first + j];
            allSquares[(first + j) * length] = squares[first + j];
        }
        for (std::size_t i = 0; i < length; ++i)
            for (std::size_t j = 0; j < together; ++j)
                stepOn((first + j) * length + i);
    }
    for (; first < sums.size(); ++first) {
        allSums[first * length] = sums[first];
        allSquares[first * length] = squares[first];
        for (std::size_t k = first * length; k < std::min((first + 1) * length, count); ++k)
            stepOn(k);
    }
}

__attribute__((target_clones("avx2", "default"))) void
AudioReplacementSpectra::Lags::measure(const std::vector<double>& allSums,
                                       const std::vector<double>& allSquares, long lagWindow,
                                       long lags, long stretch) {
    window = lagWindow;
    roughVariances.resize(std::size_t(lags));
    stretchStarts.clear();
    const auto sumsAt = [&](long m) {
        const auto head = std::size_t(m + window);
        const auto tail = std::size_t(m);
        return LagSums{allSums[head], allSquares[head], allSums[tail], allSquares[tail]};
    };
    for (long from = 0; from < lags; from += stretch)
        stretchStarts.push_back(sumsAt(from));
    // As the chain of sums in measure() computes them, each lag on its own, so that they run
    // on vectors (built for AVX2 as well and chosen at run time, with no fused multiply-adds).
    const double inverseWindow = 1.0 / double(window);
    const double* headSums = allSums.data() + window;
    const double* headSquares = allSquares.data() + window;
    const double* tailSums = allSums.data();
    const double* tailSquares = allSquares.data();
    float* rough = roughVariances.data();
    for (long m = 0; m < lags; ++m) {
        const double squares = headSquares[m] - tailSquares[m];
        const double sum = headSums[m] - tailSums[m];
        rough[m] = float(squares - sum * sum * inverseWindow - 1e-12 * std::abs(squares));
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
    // values (the sums kept at each stretch's start fit in what those leave).
    const std::size_t bytes = length * (sizeof(std::complex<float>) + 2 * sizeof(float));
    kept.insert(start, made, qsizetype(bytes));
    return made;
}

} // namespace morvane

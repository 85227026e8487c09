#pragma once

#include "platform/LruCostCache.h"
#include "platform/dsp/FourierBuffer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace morvane {

// What the fine search computes of one reference signal's blocks whatever the candidate: each
// block's transform and the reference's variance under its lags for one window length. Kept
// across the searches of that reference, each search pays only for its own anchors. Entries
// are keyed by the block's first sample and all have one transform length; the least recently
// used is dropped once the kept blocks would exceed the budget. The blocks of one search may be
// asked for from several threads at once; one search at a time, as a search measures the lag
// statistics of the blocks it was handed; the caller keeps one value per reference signal.
class AudioReplacementSpectra {
public:
    static constexpr std::size_t defaultBudget = std::size_t(256) << 20;

    // The double-precision prefix sums of a block's samples and of their squares around one lag
    // m: `head` over the first m + window samples, `tail` over the first m. Stepping on adds the
    // samples in order, so the sums at a lag are the same however they were reached.
    struct LagSums {
        double headSum = 0;
        double headSquares = 0;
        double tailSum = 0;
        double tailSquares = 0;

        static LagSums first(std::span<const float> samples, long window);
        // The variance of the reference's samples under the lag.
        double variance(long window) const;
        // On to lag m + 1.
        void step(std::span<const float> samples, long m, long window);
    };

    // The double-precision sums of a block's first k samples and of their squares (as LagSums
    // adds them) at every `stretch`-th k, from which the sums at any k are stepped to the bit.
    struct Prefixes {
        long stretch = 0;
        std::vector<double> sums;
        std::vector<double> squares;

        bool measured() const { return stretch != 0; }
        void measure(std::span<const float> samples, long stretch);
        // The sums at every k from 0 to samples.size() into `allSums` and `allSquares`, the
        // stretches stepped from their starts side by side.
        void expand(std::span<const float> samples, std::vector<double>& allSums,
                    std::vector<double>& allSquares) const;
    };

    // The reference's variance under the lags of one block for one window length.
    struct Lags {
        // The window length they are for; 0 before they are measured.
        long window = 0;
        // Per lag, the variance in single precision lowered for a first test; and the exact
        // sums where each stretch of `stretch` lags starts.
        std::vector<float> roughVariances;
        std::vector<LagSums> stretchStarts;

        bool fit(long lagWindow, long lags) const {
            return window == lagWindow && long(roughVariances.size()) == lags;
        }
        // Measures them for the block's `samples`, `window` and the first `lags` lags.
        void measure(std::span<const float> samples, long window, long lags, long stretch);
        // The same values from the sums at every k, `allSums` and `allSquares`
        // (Prefixes::expand), without a chain of sums from lag to lag.
        void measure(const std::vector<double>& allSums, const std::vector<double>& allSquares,
                     long window, long lags, long stretch);
    };

    struct Block {
        // The transform's values (the half that a real signal's transform needs).
        FourierBuffer spectrum;
        Lags lags;
        // Measured with the first lags, for the lags of other windows.
        Prefixes prefixes;

        explicit Block(std::size_t length) : spectrum(length) {}
    };

    explicit AudioReplacementSpectra(std::size_t budgetBytes = defaultBudget);

    // The block at `start` with a spectrum of `length` values, its transform made by `make`
    // (outside the lock, so that blocks are made in parallel) when it is not kept. The block
    // stays valid for its holder after it is dropped.
    std::shared_ptr<Block> block(long start, std::size_t length,
                                 const std::function<void(FourierBuffer&)>& make);

    // How many blocks are kept now.
    std::size_t size() const { return std::size_t(kept.count()); }

private:
    LruCostCache<qint64, std::shared_ptr<Block>> kept;
};

} // namespace morvane

/*
 * Sums floats, their squares or products of pairs in eight interleaved partial sums that are added
 * up at the end. `dot`, `sum` and `sumOfSquares` pass a term to `accumulate`, which starts from
 * zeros; `dots` first advances four pairs together, and `finish` completes the work for all of
 * them.
 */
#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace morvane::VectorSums {

namespace {

// Float addition is not associative, so a single running sum must be added in order. Separate sums
// leave the additions of one group independent, which vector instructions can do at once.
constexpr std::size_t lanes = 8;

using Partial = std::array<float, lanes>;

// Adds the terms from `i` on, whole groups of lanes first, and returns the partial sums' total.
template <class Term> float finish(Partial& partial, std::size_t i, std::size_t count, Term term) {
    for (; i + lanes <= count; i += lanes)
        for (std::size_t k = 0; k < lanes; ++k)
            partial[k] += term(i + k);
    // The rest goes one term per lane: with 19 terms the groups cover 0 to 15, and terms 16 to 18
    // go to lanes 0 to 2.
    for (std::size_t k = 0; i < count; ++i, ++k)
        partial[k] += term(i);
    float total = 0;
    for (const float value : partial)
        total += value;
    return total;
}

template <class Term> float accumulate(std::size_t count, Term term) {
    Partial partial{};
    return finish(partial, 0, count, term);
}

} // namespace

float dot(std::span<const float> a, std::span<const float> b) {
    // The shorter span sets the count, and an empty one gives 0.
    return accumulate(std::min(a.size(), b.size()), [&](std::size_t i) { return a[i] * b[i]; });
}

std::array<float, 4> dots(const std::array<std::span<const float>, 4>& a,
                          const std::array<std::span<const float>, 4>& b) {
    std::array<const float*, 4> x{};
    std::array<const float*, 4> y{};
    std::array<std::size_t, 4> counts{};
    for (std::size_t j = 0; j < 4; ++j) {
        x[j] = a[j].data();
        y[j] = b[j].data();
        counts[j] = std::min(a[j].size(), b[j].size());
    }
    // The groups of lanes that every pair has, together; then each pair's rest on its own.
    const std::size_t common = *std::min_element(counts.begin(), counts.end());
    std::array<Partial, 4> partial{};
    std::size_t i = 0;
    // With counts 20, 17, 9 and 30 the common part is 9, so one group runs here and `i` ends at 8.
    // It stays a multiple of `lanes`, so `finish` puts each remaining term in the same lane as
    // `dot` would.
    for (; i + lanes <= common; i += lanes)
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t k = 0; k < lanes; ++k)
                partial[j][k] += x[j][i + k] * y[j][i + k];
    std::array<float, 4> totals{};
    for (std::size_t j = 0; j < 4; ++j)
        totals[j] =
            finish(partial[j], i, counts[j], [&](std::size_t n) { return x[j][n] * y[j][n]; });
    return totals;
}

float sum(std::span<const float> a) {
    return accumulate(a.size(), [&](std::size_t i) { return a[i]; });
}

float sumOfSquares(std::span<const float> a) {
    return accumulate(a.size(), [&](std::size_t i) { return a[i] * a[i]; });
}

} // namespace morvane::VectorSums

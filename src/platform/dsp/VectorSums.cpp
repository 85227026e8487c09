#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace morvane::VectorSums {

namespace {

constexpr std::size_t lanes = 8;

template <class Term> float accumulate(std::size_t count, Term term) {
    std::array<float, lanes> partial{};
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (std::size_t k = 0; k < lanes; ++k)
            partial[k] += term(i + k);
    for (std::size_t k = 0; i < count; ++i, ++k)
        partial[k] += term(i);
    float total = 0;
    for (const float value : partial)
        total += value;
    return total;
}

} // namespace

float dot(std::span<const float> a, std::span<const float> b) {
    return accumulate(std::min(a.size(), b.size()), [&](std::size_t i) { return a[i] * b[i]; });
}

float sum(std::span<const float> a) {
    return accumulate(a.size(), [&](std::size_t i) { return a[i]; });
}

float sumOfSquares(std::span<const float> a) {
    return accumulate(a.size(), [&](std::size_t i) { return a[i] * a[i]; });
}

} // namespace morvane::VectorSums

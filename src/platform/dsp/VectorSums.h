#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace morvane::VectorSums {

// Sums over single-precision values, accumulated in single precision in eight interleaved
// partial sums (so that the compiler keeps them in vector registers).

// Σ a[i]·b[i] over the first min(a.size(), b.size()) values.
float dot(std::span<const float> a, std::span<const float> b);
// dot(a[j], b[j]) for each j, to the bit, computed in one pass: the four sums' steps interleave
// where one sum would wait for each of its own.
std::array<float, 4> dots(const std::array<std::span<const float>, 4>& a,
                          const std::array<std::span<const float>, 4>& b);
// Σ a[i].
float sum(std::span<const float> a);
// Σ a[i]².
float sumOfSquares(std::span<const float> a);

} // namespace morvane::VectorSums

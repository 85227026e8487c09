#pragma once

#include <span>

namespace morvane::VectorSums {

// Sums over single-precision values, accumulated in single precision in eight interleaved
// partial sums (so that the compiler keeps them in vector registers).

// Σ a[i]·b[i] over the first min(a.size(), b.size()) values.
float dot(std::span<const float> a, std::span<const float> b);
// Σ a[i].
float sum(std::span<const float> a);
// Σ a[i]².
float sumOfSquares(std::span<const float> a);

} // namespace morvane::VectorSums

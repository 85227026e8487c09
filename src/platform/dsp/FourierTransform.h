#pragma once

#include "platform/dsp/FourierBuffer.h"

#include <cstddef>
#include <optional>

struct fftwf_plan_s;

namespace morvane {

// An unnormalised complex discrete Fourier transform of one power-of-two length in single
// precision: forward X[k] = Σ x[n] e^(−2πi·kn/N), inverse with e^(+2πi·kn/N) and no 1/N, so
// inverse(forward(x)) = N·x.
//
// The plans are made once per length and direction for the life of the process, under one
// mutex, because FFTW's planner is not thread-safe; executing a plan is, so one value may
// transform different buffers on several threads at once.
class FourierTransform {
public:
    enum class Direction { forward, inverse };

    // No value when `length` is not a power of two (or above 2^30) or FFTW cannot plan it.
    static std::optional<FourierTransform> make(std::size_t length, Direction direction);

    std::size_t length() const { return count; }

    // Transforms `values` in place; the buffer holds exactly length() values.
    void apply(FourierBuffer& values) const;

private:
    FourierTransform(fftwf_plan_s* plan, std::size_t length) : plan(plan), count(length) {}

    fftwf_plan_s* plan;
    std::size_t count;
};

} // namespace morvane

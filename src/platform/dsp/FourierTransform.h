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
// The real directions take half the work: realForward transforms N real values, put at the start
// of the buffer read as floats (FourierBuffer::loadReal), into X[0] … X[N/2], the rest of the
// spectrum of a real signal being their conjugates; realInverse takes such a half spectrum and
// leaves the N real values of its inverse at the start of the buffer (FourierBuffer::real). Their
// buffers hold N/2 + 1 values.
//
// The plans are made once per length and direction for the life of the process, under one
// mutex, because FFTW's planner is not thread-safe; executing a plan is, so one value may
// transform different buffers on several threads at once.
class FourierTransform {
public:
    enum class Direction { forward, inverse, realForward, realInverse };

    // No value when `length` is not a power of two (or above 2^30) or FFTW cannot plan it.
    static std::optional<FourierTransform> make(std::size_t length, Direction direction);

    std::size_t length() const { return count; }

    // Transforms `values` in place; the buffer holds exactly length() values (length() / 2 + 1
    // for the real directions).
    void apply(FourierBuffer& values) const;

private:
    FourierTransform(fftwf_plan_s* plan, std::size_t length, Direction direction)
        : plan(plan), count(length), direction(direction) {}

    fftwf_plan_s* plan;
    std::size_t count;
    Direction direction;
};

} // namespace morvane

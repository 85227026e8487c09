/*
 * Owns an array of complex floats from FFTW's allocator and fills it with real samples, either one
 * per complex value or packed as consecutive floats.
 */
#include "platform/dsp/FourierBuffer.h"

#include <fftw3.h>

#include <algorithm>
#include <new>
#include <utility>

namespace morvane {

// Length 0 still allocates one value, so a null pointer here means only that memory ran out.
FourierBuffer::FourierBuffer(std::size_t length)
    : values(static_cast<std::complex<float>*>(
          fftwf_malloc(std::max<std::size_t>(length, 1) * sizeof(std::complex<float>)))),
      count(length) {
    if (!values)
        throw std::bad_alloc();
    std::fill_n(values, count, std::complex<float>());
}

FourierBuffer::FourierBuffer(FourierBuffer&& other) noexcept
    : values(std::exchange(other.values, nullptr)), count(std::exchange(other.count, 0)) {}

FourierBuffer& FourierBuffer::operator=(FourierBuffer&& other) noexcept {
    // The old array passes to `other`, whose destructor frees it; assigning a buffer to itself
    // changes nothing.
    std::swap(values, other.values);
    std::swap(count, other.count);
    return *this;
}

FourierBuffer::~FourierBuffer() {
    fftwf_free(values);
}

void FourierBuffer::load(std::span<const float> real) {
    const std::size_t used = std::min(real.size(), count);
    for (std::size_t i = 0; i < used; ++i)
        values[i] = {real[i], 0.0f};
    std::fill(values + used, values + count, std::complex<float>());
}

void FourierBuffer::loadReal(std::span<const float> real) {
    // The standard lets an array of std::complex<float> be read as pairs of floats. With 3 values
    // and 4 samples, floats 0 to 3 are set and 4 and 5 zeroed.
    float* floats = reinterpret_cast<float*>(values);
    const std::size_t used = std::min(real.size(), 2 * count);
    std::copy_n(real.begin(), used, floats);
    std::fill(floats + used, floats + 2 * count, 0.0f);
}

} // namespace morvane

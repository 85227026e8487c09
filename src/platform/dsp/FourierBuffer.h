#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace morvane {

// Complex single-precision values in memory aligned as FourierTransform needs them, all 0 when
// made. Move-only.
class FourierBuffer {
public:
    explicit FourierBuffer(std::size_t length);
    FourierBuffer(FourierBuffer&& other) noexcept;
    FourierBuffer& operator=(FourierBuffer&& other) noexcept;
    FourierBuffer(const FourierBuffer&) = delete;
    FourierBuffer& operator=(const FourierBuffer&) = delete;
    ~FourierBuffer();

    std::size_t size() const { return count; }
    std::complex<float>* data() { return values; }
    const std::complex<float>* data() const { return values; }
    std::complex<float>& operator[](std::size_t i) { return values[i]; }
    const std::complex<float>& operator[](std::size_t i) const { return values[i]; }

    // Puts `real` at the start (imaginary parts 0) and zeros after it; `real` holds at most
    // size() values.
    void load(std::span<const float> real);
    // The buffer read as 2·size() floats, as the real transforms use it: `real` at the start and
    // zeros after it; `real` holds at most 2·size() values.
    void loadReal(std::span<const float> real);
    const float* real() const { return reinterpret_cast<const float*>(values); }

private:
    std::complex<float>* values = nullptr;
    std::size_t count = 0;
};

} // namespace morvane

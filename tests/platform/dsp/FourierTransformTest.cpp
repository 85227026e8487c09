/*
 * Checks FourierTransform against sums computed straight from the definition of the discrete
 * transform, and on round trips. Input goes into a FourierBuffer through load() or loadReal(),
 * make() gives a plan for one length and direction, and apply() transforms the buffer in place.
 * Neither direction scales, so forward and then inverse leaves the signal times the length. The
 * complex transform, itself compared with the definition, is the reference for the real one.
 */
#include "platform/dsp/FourierTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using Direction = FourierTransform::Direction;

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(generator);
    return values;
}

// The complex transform of `signal` padded with zeros to n values.
FourierBuffer complexTransform(std::span<const float> signal, std::size_t n) {
    FourierBuffer values(n);
    values.load(signal);
    // The result of make() is used unchecked, so n has to be a power of two.
    FourierTransform::make(n, Direction::forward)->apply(values);
    return values;
}

TEST(FourierTransform, OnlyPowersOfTwoHaveATransform) {
    for (const std::size_t length : {0, 3, 100, 240000})
        EXPECT_FALSE(FourierTransform::make(length, Direction::forward)) << length;
    for (const std::size_t length : {1, 2, 64, 262144})
        EXPECT_TRUE(FourierTransform::make(length, Direction::inverse)) << length;
}

TEST(FourierTransform, ForwardIsTheDiscreteTransformAndInverseUndoesItTimesTheLength) {
    constexpr std::size_t n = 64;
    const std::vector<float> signal = noise(n, 1);
    FourierBuffer values = complexTransform(signal, n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> expected;
        // Taking k * i modulo n keeps the angle within one turn: for k = i = 63 the product 3969
        // leaves 1, the same angle less 62 whole turns.
        for (std::size_t i = 0; i < n; ++i)
            expected += double(signal[i]) *
                        std::polar(1.0, -2 * std::numbers::pi * double(k * i % n) / double(n));
        EXPECT_NEAR(values[k].real(), expected.real(), 1e-4) << k;
        EXPECT_NEAR(values[k].imag(), expected.imag(), 1e-4) << k;
    }
    FourierTransform::make(n, Direction::inverse)->apply(values);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(values[i].real(), signal[i] * float(n), 1e-4) << i;
        EXPECT_NEAR(values[i].imag(), 0, 1e-4) << i;
    }
}

TEST(FourierTransform, RealTransformsGiveTheHalfSpectrumAndTakeItBack) {
    constexpr std::size_t n = 64;
    const std::vector<float> signal = noise(n, 3);
    // The whole length, and one value short: the values past the signal are zeros, whatever
    // the buffer held.
    for (const std::size_t count : {n, n - 1}) {
        const auto part = std::span(signal).first(count);
        const FourierBuffer full = complexTransform(part, n);
        FourierBuffer half(n / 2 + 1);
        // A leftover in the last of the 33 values, which must not reach the spectrum compared
        // below.
        half[n / 2] = {5, 5};
        half.loadReal(part);
        FourierTransform::make(n, Direction::realForward)->apply(half);
        // For real input the bins above n / 2 mirror those below as conjugates (bin 40 that of bin
        // 24), so 0 to 32 hold the whole spectrum.
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(half[k].real(), full[k].real(), 1e-4) << count << " at " << k;
            EXPECT_NEAR(half[k].imag(), full[k].imag(), 1e-4) << count << " at " << k;
        }
        FourierTransform::make(n, Direction::realInverse)->apply(half);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(half.real()[i], (i < count ? signal[i] : 0) * float(n), 1e-4)
                << count << " at " << i;
    }

    // Their buffers hold half the length and one value; a length of 1 has no real transform.
    FourierBuffer wrong(n);
    EXPECT_THROW(FourierTransform::make(n, Direction::realInverse)->apply(wrong),
                 std::invalid_argument);
    EXPECT_FALSE(FourierTransform::make(1, Direction::realForward));
    EXPECT_TRUE(FourierTransform::make(2, Direction::realInverse));
}

TEST(FourierTransform, ThreadsPlanAndTransformAtOnce) {
    // Every thread asks for plans of lengths no one has asked for yet, so that the planner runs
    // on several threads together, and transforms with them.
    const std::vector<float> signal = noise(1 << 12, 2);
    // Sized before any thread starts and never resized after: each thread appends to its own
    // element only, which is why no lock is needed.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (std::size_t length = 1 << 5; length <= (1 << 12); length <<= 1) {
                FourierBuffer values(length);
                values.load(std::span(signal).first(length));
                FourierTransform::make(length, Direction::forward)->apply(values);
                FourierTransform::make(length, Direction::inverse)->apply(values);
                // Every seventh value is kept, five of them at length 32, divided by the length to
                // undo the scaling of the round trip.
                for (std::size_t i = 0; i < length; i += 7)
                    results[t].push_back(values[i].real() / float(length));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // All threads do the same arithmetic on the same signal, so the results are compared exactly,
    // without a tolerance.
    for (const std::vector<float>& result : results)
        EXPECT_EQ(result, results.front());
    // Equal results could still be equally wrong; the first one kept is index 0 of the shortest
    // length, which has to be the signal's first value again.
    EXPECT_NEAR(results.front().front(), signal.front(), 1e-5);
}

TEST(FourierTransform, ABufferOfAnotherLengthIsRefused) {
    FourierBuffer values(32);
    EXPECT_THROW(FourierTransform::make(64, Direction::forward)->apply(values),
                 std::invalid_argument);
}

} // namespace
} // namespace morvane

/*
 * Checks the single-precision dot product, sum and sum of squares of VectorSums against plain
 * loops in double precision, then the two forms of the dot product against each other. The loops
 * allow a tolerance that grows with the length, while dots() has to agree with dot() exactly.
 */
#include "platform/dsp/VectorSums.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace morvane {
namespace {

TEST(VectorSums, MatchSumsInDoublePrecisionOverEveryLength) {
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (const std::size_t count : {0, 1, 7, 8, 9, 17, 8000}) {
        std::vector<float> a(count), b(count);
        double dot = 0, sum = 0, squares = 0;
        for (std::size_t i = 0; i < count; ++i) {
            a[i] = uniform(generator);
            b[i] = uniform(generator);
            // Widened before multiplying, so that the product of two floats is exact and only the
            // additions round.
            dot += double(a[i]) * b[i];
            sum += a[i];
            squares += double(a[i]) * a[i];
        }
        // Rounding errors add up with the count: 1e-5 for no values, about 0.08 for 8000.
        const double tolerance = 1e-5 * (1 + double(count));
        EXPECT_NEAR(VectorSums::dot(a, b), dot, tolerance) << count;
        EXPECT_NEAR(VectorSums::sum(a), sum, tolerance) << count;
        EXPECT_NEAR(VectorSums::sumOfSquares(a), squares, tolerance) << count;
    }
}

TEST(VectorSums, ADotProductStopsAtTheShorterSide) {
    const std::vector<float> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<float> b{2, 2, 2};
    // Only three pairs count, 1 * 2 + 2 * 2 + 3 * 2 = 12, small whole numbers that a float holds
    // exactly.
    EXPECT_EQ(VectorSums::dot(a, b), 12.0f);
    EXPECT_EQ(VectorSums::dot(b, a), 12.0f);
}

// Four dot products in one pass are the four of dot() to the bit, the pairs of one length or of
// several, each stopping at its own shorter side.
TEST(VectorSums, DotsInOnePassAreEachDotToTheBit) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-4, 4);
    const auto values = [&](std::size_t count) {
        std::vector<float> made(count);
        for (float& value : made)
            value = uniform(generator);
        return made;
    };
    // Each row lists four pairs side by side; the second row's pairs share 0, 8, 9 and 400 values.
    const std::array<std::array<std::size_t, 8>, 4> cases{{
        {400, 400, 400, 400, 400, 400, 400, 400},
        {0, 3, 8, 8, 13, 9, 401, 400},
        {17, 17, 7, 30, 64, 64, 1, 1},
        {1000, 999, 24, 24, 25, 26, 0, 0},
    }};
    for (const auto& lengths : cases) {
        std::array<std::vector<float>, 8> made;
        for (std::size_t i = 0; i < 8; ++i)
            made[i] = values(lengths[i]);
        // The left sides are the even entries and the right sides the odd ones, so result j
        // belongs to made[2 * j] and made[2 * j + 1].
        const std::array<float, 4> together = VectorSums::dots(
            {made[0], made[2], made[4], made[6]}, {made[1], made[3], made[5], made[7]});
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_EQ(together[j], VectorSums::dot(made[2 * j], made[2 * j + 1]))
                << lengths[2 * j] << " and " << lengths[2 * j + 1];
    }
}

} // namespace
} // namespace morvane

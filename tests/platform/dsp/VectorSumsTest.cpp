#include "platform/dsp/VectorSums.h"

#include <gtest/gtest.h>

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
            dot += double(a[i]) * b[i];
            sum += a[i];
            squares += double(a[i]) * a[i];
        }
        const double tolerance = 1e-5 * (1 + double(count));
        EXPECT_NEAR(VectorSums::dot(a, b), dot, tolerance) << count;
        EXPECT_NEAR(VectorSums::sum(a), sum, tolerance) << count;
        EXPECT_NEAR(VectorSums::sumOfSquares(a), squares, tolerance) << count;
    }
}

TEST(VectorSums, ADotProductStopsAtTheShorterSide) {
    const std::vector<float> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<float> b{2, 2, 2};
    EXPECT_EQ(VectorSums::dot(a, b), 12.0f);
    EXPECT_EQ(VectorSums::dot(b, a), 12.0f);
}

} // namespace
} // namespace morvane

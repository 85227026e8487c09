#include "reframe/JumpCutFinder.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Steps 0.1 s apart from `first`, with these jumps.
std::vector<FrameStep> steps(double first, const std::vector<double>& jumps) {
    std::vector<FrameStep> result;
    for (std::size_t i = 0; i < jumps.size(); ++i)
        result.push_back({first + 0.1 * double(i), jumps[i]});
    return result;
}

} // namespace

TEST(JumpCutFinder, FindsTheFrameThePictureJumpsIntoAndNothingElse) {
    struct Case {
        const char* name;
        // Sample by sample.
        std::vector<std::vector<double>> jumps;
        std::optional<double> cut;
    };
    const std::vector<Case> cases = {
        {"a cut among calm frames",
         {{0.003, 0.004, 0.002, 0.003, 0.003}, {0.004, 0.03, 0.003, 0.002, 0.004}},
         0.6},
        {"calm frames", {{0.003, 0.004, 0.002, 0.003, 0.003}, {0.004, 0.005, 0.003, 0.002}}, {}},
        // A flash, or a damaged frame: the picture jumps back right after it.
        {"a frame that jumps back", {{0.003, 0.004, 0.002, 0.003}, {0.04, 0.035, 0.003}}, {}},
        // A fast move: every frame jumps about as much.
        {"busy frames", {{0.02, 0.025, 0.018, 0.022}, {0.03, 0.02, 0.024, 0.019}}, {}},
        {"too small to be a cut", {{0.001, 0.001, 0.001, 0.001}, {0.008, 0.001, 0.001}}, {}},
        // Into the sample frame itself: judged with the next sample's first step.
        {"at a sample", {{0.003, 0.002, 0.004, 0.003}, {0.003, 0.05}, {0.002, 0.003}}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JumpCutFinder finder;
        std::optional<double> found;
        double first = 0;
        for (const std::vector<double>& sample : c.jumps) {
            if (const std::optional<double> cut = finder.take(steps(first, sample)))
                found = cut;
            first += 0.1 * double(sample.size());
        }
        ASSERT_EQ(found.has_value(), c.cut.has_value());
        if (c.cut) {
            EXPECT_NEAR(*found, *c.cut, 1e-9);
        }
    }
}

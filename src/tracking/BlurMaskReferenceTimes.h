#pragma once

#include <vector>

namespace morvane {

// The times at which an object or text region's masks are computed: its manual keys inside the
// range and a uniform grid from its start, at most 1,799 in all.
struct BlurMaskReferenceTimes {
    static constexpr int mostTimes = 1799;
    // Uniform steps longer than this (seconds) are too coarse to trust: every sample is flagged
    // for review.
    static constexpr double longestTrustedStep = 0.1001;
    static constexpr double timesPerSecond = 10;

    // Ascending, without duplicates.
    std::vector<double> times;
    bool coarse = false;

    // The times for the range [start, end): the key times strictly inside it, and ceil(10 ×
    // length) uniform times (1 at least, at most what 1,799 leaves beside the keys) from `start`
    // on, `end` not among them. VideoBlurMaskAnalysisError(tooManyManualKeys) for 1,799 keys or
    // more inside the range.
    static BlurMaskReferenceTimes make(double start, double end, const std::vector<double>& keys);
};

} // namespace morvane

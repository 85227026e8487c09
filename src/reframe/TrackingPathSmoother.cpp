/*
 * Smooths a tracked path in two steps: smoothed cuts the samples into unbroken confident runs, and
 * smoothRun averages each run over a triangular time window and then applies the dead band.
 * Averages are taken from the untouched input, while the dead band compares with the output before
 * it, so samples have to be handled in time order.
 */
#include "reframe/TrackingPathSmoother.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvane::TrackingPathSmoother {
namespace {

bool isSmoothable(const std::vector<ReframeSample>& samples) {
    if (samples.size() < minimumSampleCount)
        return false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ReframeSample& sample = samples[i];
        if (!std::isfinite(sample.time) || !std::isfinite(sample.centerX) ||
            !std::isfinite(sample.centerY))
            return false;
        // Strictly rising times are what lets smoothRun move its window forward only.
        if (i > 0 && !(sample.time > samples[i - 1].time))
            return false;
    }
    return true;
}

// Tells whether a run has to end before sample i. The index one past the last sample counts as a
// break, so the caller closes the final run without extra code.
bool breaksRun(const std::vector<ReframeSample>& samples, std::size_t i) {
    if (i == samples.size() || !samples[i].confident)
        return true;
    if (i == 0)
        return false;
    const ReframeSample& sample = samples[i];
    const ReframeSample& previous = samples[i - 1];
    return sample.incomingCenter || sample.time - previous.time > gapLimit ||
           std::hypot(sample.centerX - previous.centerX, sample.centerY - previous.centerY) >
               jumpLimit;
}

// The averaged value pulled back toward the previous output by the dead band.
double followed(double average, double previous) {
    // With a band of 0.0012 and a previous output of 0.5, an average of 0.501 stays at 0.5, while
    // 0.51 becomes 0.5088. The output thus trails the average by the band and has no step at its
    // edge.
    if (std::fabs(average - previous) <= deadBand)
        return previous;
    return average > previous ? average - deadBand : average + deadBand;
}

// Smooths the inner samples of the run [first, end) of `input` into `output`.
void smoothRun(const std::vector<ReframeSample>& input, std::size_t first, std::size_t end,
               std::vector<ReframeSample>& output) {
    if (end - first < minimumSampleCount)
        return;
    // The window [lower, upper) only advances and stays inside the run, so no position from beyond
    // a cut enters an average.
    std::size_t lower = first;
    std::size_t upper = first;
    for (std::size_t j = first + 1; j + 1 < end; ++j) {
        const double at = input[j].time;
        while (input[lower].time < at - kernelHalfWidth)
            ++lower;
        while (upper < end && input[upper].time <= at + kernelHalfWidth)
            ++upper;
        double weights = 0;
        double sumX = 0;
        double sumY = 0;
        for (std::size_t k = lower; k < upper; ++k) {
            // A neighbour 0.11 s away counts half. The sample itself weighs 1, so the sum of
            // weights is never zero.
            const double weight =
                std::max(0.0, 1.0 - std::fabs(input[k].time - at) / kernelHalfWidth);
            weights += weight;
            sumX += weight * input[k].centerX;
            sumY += weight * input[k].centerY;
        }
        // For the first inner sample this is the run's unsmoothed first sample, which anchors the
        // path.
        const ReframeSample& previous = output[j - 1];
        output[j].centerX = followed(sumX / weights, previous.centerX);
        output[j].centerY = followed(sumY / weights, previous.centerY);
    }
}

} // namespace

std::vector<ReframeSample> smoothed(const std::vector<ReframeSample>& samples) {
    std::vector<ReframeSample> output = samples;
    if (!isSmoothable(samples))
        return output;
    std::optional<std::size_t> runStart;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        if (runStart && breaksRun(samples, i)) {
            smoothRun(samples, *runStart, i, output);
            runStart.reset();
        }
        // This comes after the closing step so that a confident sample that ended one run, for
        // example by a jump, starts the next one.
        if (!runStart && i < samples.size() && samples[i].confident)
            runStart = i;
    }
    return output;
}

} // namespace morvane::TrackingPathSmoother

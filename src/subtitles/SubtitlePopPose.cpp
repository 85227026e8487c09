/*
 * Computes a word's pose by multiplying the scales and adding the offsets of two springs, one
 * driven by elapsed and one by remaining time.
 */
#include "subtitles/SubtitlePopPose.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

struct Spring {
    double scale = 1;
    double offset = 0;
};

// A damped oscillation towards the rest size over the first 0.25 s of a phase.
Spring spring(double phase) {
    // Written negated so that NaN also gives the rest pose.
    if (!(phase >= 0 && phase < 0.25))
        return {};
    return {1 - 0.45 * std::exp(-14 * phase) * std::cos(38 * phase), -0.3 * std::exp(-20 * phase)};
}

} // namespace

SubtitlePopPose SubtitlePopPose::at(std::optional<double> elapsed,
                                    std::optional<double> remaining) {
    const Spring in = elapsed ? spring(*elapsed) : Spring{};
    if (!remaining)
        return {in.scale, in.offset, 1};
    const Spring out = spring(*remaining);
    const double ratio = *remaining / 0.08;
    const double g = ratio >= 0 ? std::min(ratio, 1.0) : 0;
    // The curve is flat at both ends; 0.04 s remaining gives ratio 0.5 and opacity 0.5.
    const double opacity = g * g * g * (g * (6 * g - 15) + 10);
    return {in.scale * out.scale, in.offset + out.offset, opacity};
}

} // namespace morvane

#include "support/ToneAnalysis.h"

#include <algorithm>
#include <cmath>

namespace morvane::test {

double dominantFrequency(const std::vector<float>& interleaved, int sampleRate,
                         std::int64_t firstFrame, std::int64_t frameCount) {
    const auto frames = std::int64_t(interleaved.size() / 2);
    const std::int64_t begin = std::clamp<std::int64_t>(firstFrame, 0, frames);
    const std::int64_t end = std::clamp<std::int64_t>(firstFrame + frameCount, begin, frames);
    // Rising crossings, placed between their two samples by linear interpolation.
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (std::int64_t i = begin + 1; i < end; ++i) {
        const float before = interleaved[std::size_t(2 * (i - 1))];
        const float after = interleaved[std::size_t(2 * i)];
        if (before < 0 && after >= 0) {
            last = double(i - 1) + double(-before) / double(after - before);
            if (!first)
                first = last;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * double(sampleRate) / (last - *first);
}

std::optional<std::int64_t> firstLoudFrame(const std::vector<float>& interleaved, float threshold) {
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        if (std::abs(interleaved[i]) > threshold)
            return std::int64_t(i / 2);
    return std::nullopt;
}

} // namespace morvane::test

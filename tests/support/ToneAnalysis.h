#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::test {

// The frequency (Hz) of the tone in the left channel of interleaved stereo samples, over
// `frameCount` frames from `firstFrame` (clipped to the samples): rising zero crossings per
// second, each placed between its two samples. Meant for one clear tone (noise adds crossings);
// 0 when there are fewer than two crossings.
double dominantFrequency(const std::vector<float>& interleaved, int sampleRate,
                         std::int64_t firstFrame, std::int64_t frameCount);

// The first stereo frame of interleaved samples where a channel's magnitude exceeds `threshold`.
std::optional<std::int64_t> firstLoudFrame(const std::vector<float>& interleaved, float threshold);

} // namespace morvane::test

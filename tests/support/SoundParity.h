#pragma once

#include <cstdint>
#include <vector>

namespace morvane::test {

// Compares two recordings of one sound (interleaved stereo float at 48 kHz), such as what the
// player played and what an export wrote, level by level.
namespace SoundParity {

// The RMS level, dBFS, of the first channel over the 50 ms centred on `time` seconds; -240 for
// silence or a window outside the samples.
double level(const std::vector<float>& interleaved, double time);

// The shift in frames (within ±50 ms) that, added to a frame of `later`, gives the same moment
// in `earlier`: the best normalised cross-correlation of the first channels over their first
// `seconds` of overlap.
std::int64_t alignment(const std::vector<float>& earlier, const std::vector<float>& later,
                       double seconds = 2);

struct Point {
    double time = 0;
    double first = 0;
    double second = 0;
};

// After aligning `second` onto `first`, the two levels every `step` seconds from `step` up to
// the end of the shorter one, at the points where the louder of the two is above `floor` dBFS.
std::vector<Point> levels(const std::vector<float>& first, const std::vector<float>& second,
                          double step = 0.25, double floor = -50);

} // namespace SoundParity

} // namespace morvane::test

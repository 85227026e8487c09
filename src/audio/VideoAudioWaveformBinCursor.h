#pragma once

#include <algorithm>
#include <cstdint>

namespace morvane {

// Walks the frames of a sound through the bins of its waveform: frame p of `frameCount` belongs
// to bin min(p × binCount div frameCount, binCount − 1), so bin i holds the frames from
// ceil(i × frameCount / binCount). Keeps the current bin's frame span, so that a forward walk
// divides once a bin rather than once a frame.
class VideoAudioWaveformBinCursor {
public:
    VideoAudioWaveformBinCursor(std::int64_t frameCount, std::int64_t binCount)
        : frames(frameCount), bins(binCount) {}

    // The bin of frame `p`; fastest when frames come in order.
    std::int64_t at(std::int64_t p) {
        if (p >= end || p < start) {
            bin = std::min(p * bins / frames, bins - 1);
            start = firstFrame(bin);
            end = bin + 1 >= bins ? frames : firstFrame(bin + 1);
        }
        return bin;
    }

private:
    std::int64_t firstFrame(std::int64_t b) const { return (b * frames + bins - 1) / bins; }

    std::int64_t frames;
    std::int64_t bins;
    std::int64_t bin = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

} // namespace morvane

#pragma once

#include "audio/VideoAudioWaveform.h"
#include "audio/VideoAudioWaveformBinCursor.h"
#include "platform/CancellationToken.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace morvane {

class PcmFile;

// Builds a waveform from the frames of a sound file as they are read, in order: each bin keeps
// the largest absolute sample of its frames and the mean over its frames of the frame's mean
// square over all channels. A non-finite sample adds nothing but still counts in its frame's
// channel divisor. The bin arrays are allocated once, at their final size.
class VideoAudioWaveformAccumulator {
public:
    // Frames read at a time into one reused buffer.
    static constexpr std::int64_t chunkFrames = 8192;

    // `binCount` bins (1…frameCount) over `frameCount` frames (> 0).
    VideoAudioWaveformAccumulator(std::int64_t frameCount, std::int64_t binCount);

    // Adds `count` frames of `channels` interleaved samples, following those added before.
    void add(const float* interleaved, std::int64_t count, int channels);

    // Reads the rest of `file`, up to the frame count, chunk by chunk, testing `token` before
    // each chunk and once after the last. False when a chunk comes back empty. Throws
    // PcmFile::Error and CancelledError.
    bool read(PcmFile& file, const CancellationTokenPtr& token);

    // The bins so far: the peak and sqrt(sum / frames) of each.
    VideoAudioWaveform waveform(QString cacheKey, double duration, double sampleRate) const;

private:
    std::int64_t frameCount;
    std::int64_t position = 0;
    VideoAudioWaveformBinCursor cursor;
    std::vector<float> peaks;
    std::vector<double> sums;
    std::vector<std::int64_t> counts;
};

} // namespace morvane

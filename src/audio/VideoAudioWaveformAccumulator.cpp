/*
 * Folds a sound's frames into a fixed set of waveform bins in one forward pass. The read loop
 * pulls chunks from the file and hands each to add, which updates the peak, the sum of squares and
 * the frame count of the bin each frame falls in. The running position links successive calls, so
 * frames must arrive in file order. The final conversion to peak and RMS changes no state.
 */
#include "audio/VideoAudioWaveformAccumulator.h"

#include "platform/PcmFile.h"

#include <cmath>

namespace morvane {

VideoAudioWaveformAccumulator::VideoAudioWaveformAccumulator(std::int64_t frameCount,
                                                             std::int64_t binCount)
    : frameCount(frameCount), cursor(frameCount, binCount), peaks(std::size_t(binCount), 0.0f),
      sums(std::size_t(binCount), 0.0), counts(std::size_t(binCount), 0) {}

void VideoAudioWaveformAccumulator::add(const float* interleaved, std::int64_t count,
                                        int channels) {
    for (std::int64_t i = 0; i < count; ++i) {
        // The index counts from the start of the sound, not of the chunk, so a bin may span two
        // calls: 10 frames in 4 bins start new bins at frames 0, 3, 5 and 8.
        const auto b = std::size_t(cursor.at(position + i));
        const float* frame = interleaved + std::size_t(i) * std::size_t(channels);
        double sum = 0;
        float peak = peaks[b];
        for (int c = 0; c < channels; ++c) {
            const float x = frame[c];
            if (!std::isfinite(x))
                continue;
            peak = std::max(peak, std::abs(x));
            sum += double(x) * double(x);
        }
        peaks[b] = peak;
        // A stereo frame of 1.0 and 0.0 adds 0.5, so a bin of such frames ends with an RMS of
        // about 0.707.
        sums[b] += sum / channels;
        ++counts[b];
    }
    position += count;
}

bool VideoAudioWaveformAccumulator::read(PcmFile& file, const CancellationTokenPtr& token) {
    const int channels = file.channels();
    std::vector<float> buffer(std::size_t(chunkFrames) * std::size_t(channels));
    while (true) {
        checkCancellation(token);
        if (position >= frameCount)
            return true;
        const std::int64_t got =
            file.read(buffer.data(), std::min(frameCount - position, chunkFrames));
        // Frames added before the early end stay in the bins.
        if (got <= 0)
            return false;
        add(buffer.data(), got, channels);
    }
}

VideoAudioWaveform VideoAudioWaveformAccumulator::waveform(QString cacheKey, double duration,
                                                           double sampleRate) const {
    VideoAudioWaveform result;
    result.cacheKey = std::move(cacheKey);
    result.duration = duration;
    result.sampleRate = sampleRate;
    result.frameCount = frameCount;
    result.bins.reserve(peaks.size());
    // A bin that has received no frames divides by 1 instead of 0 and comes out as zero rather
    // than NaN.
    for (std::size_t i = 0; i < peaks.size(); ++i)
        result.bins.push_back(
            {peaks[i], float(std::sqrt(sums[i] / double(std::max<std::int64_t>(counts[i], 1))))});
    return result;
}

} // namespace morvane

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace morvane {

// The overview of one sound: a fixed number of bins, each holding the peak and the RMS amplitude
// (1.0 = full scale) of an equal share of the sound's frames. Bin i covers the frames
// ceil(i × frameCount / n) up to ceil((i + 1) × frameCount / n), n the number of bins; the range
// queries turn seconds into frames at frameCount / duration frames per second. Never saved.
struct VideoAudioWaveform {
    struct Bin {
        float peak = 0;
        float rms = 0;

        static constexpr Bin zero() { return {}; }
        // Finite, not negative, and the RMS not above the peak (+ 0.000001).
        bool isValid() const;
        bool operator==(const Bin&) const = default;
    };

    // The most bins a waveform may hold; producers cap their bin counts with it.
    static constexpr int maximumBins = 32768;

    // Identity of the analysed sound, chosen by its producer.
    QString cacheKey;
    double duration = 0;
    double sampleRate = 0;
    std::int64_t frameCount = 0;
    std::vector<Bin> bins;

    bool operator==(const VideoAudioWaveform&) const = default;

    // A key, a positive finite duration and rate, frames, 1…maximumBins valid bins.
    bool isValid() const;
    // `columns` display columns over the times from…to: the summary of each column's share of
    // the frames, zero where a column holds none. Empty for a non-finite or empty range, a
    // waveform without duration or bins, or columns outside 1…4096.
    std::vector<Bin> envelope(double from, double to, int columns) const;
    // One summary bin for the times from…to; zero for an empty range.
    Bin bin(double from, double to) const;

private:
    // The largest peak and the overlap-weighted quadratic mean RMS of the bins that the frame
    // range [first, last) touches.
    Bin summary(double first, double last) const;
};

} // namespace morvane

#include "audio/VideoAudioWaveform.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Where bin `index` of `binCount` starts among `frameCount` frames.
double binStart(std::int64_t index, std::int64_t binCount, std::int64_t frameCount) {
    return std::ceil(double(index) * double(frameCount) / double(binCount));
}

} // namespace

bool VideoAudioWaveform::Bin::isValid() const {
    return std::isfinite(peak) && peak >= 0 && std::isfinite(rms) && rms >= 0 &&
           double(rms) <= double(peak) + 0.000001;
}

bool VideoAudioWaveform::isValid() const {
    return !cacheKey.isEmpty() && std::isfinite(duration) && duration > 0 &&
           std::isfinite(sampleRate) && sampleRate > 0 && frameCount > 0 && !bins.empty() &&
           bins.size() <= std::size_t(maximumBins) &&
           std::all_of(bins.begin(), bins.end(), [](const Bin& b) { return b.isValid(); });
}

VideoAudioWaveform::Bin VideoAudioWaveform::summary(double first, double last) const {
    const auto binCount = std::int64_t(bins.size());
    const std::int64_t from = std::int64_t(std::floor(first)) * binCount / frameCount;
    const std::int64_t to = std::min<std::int64_t>(
        binCount, std::int64_t(std::ceil(last * double(binCount) / double(frameCount))));
    float peak = 0;
    double energy = 0;
    double weight = 0;
    const std::int64_t begin = std::max<std::int64_t>(from, 0);
    // Each bin starts where the one before it ends.
    double binEnd = binStart(begin, binCount, frameCount);
    for (std::int64_t i = begin; i < to; ++i) {
        const double binBegin = binEnd;
        binEnd = binStart(i + 1, binCount, frameCount);
        const double overlap = std::min(binEnd, last) - std::max(binBegin, first);
        if (overlap <= 0)
            continue;
        const Bin& b = bins[std::size_t(i)];
        peak = std::max(peak, b.peak);
        energy += overlap * double(b.rms) * double(b.rms);
        weight += overlap;
    }
    if (weight <= 0)
        return Bin::zero();
    return {peak, float(std::sqrt(energy / std::max(weight, 4.9e-324)))};
}

std::vector<VideoAudioWaveform::Bin> VideoAudioWaveform::envelope(double from, double to,
                                                                  int columns) const {
    std::vector<Bin> result;
    if (!std::isfinite(from) || !std::isfinite(to) || from >= to || !std::isfinite(duration) ||
        duration <= 0 || bins.empty() || columns < 1 || columns > 4096)
        return result;
    result.reserve(std::size_t(columns));
    const double framesPerSecond = double(frameCount) / duration;
    for (int j = 0; j < columns; ++j) {
        const double start = from + j * (to - from) / columns;
        const double end = from + (j + 1) * (to - from) / columns;
        const double first = std::max(0.0, start * framesPerSecond);
        const double last = std::min(double(frameCount), end * framesPerSecond);
        result.push_back(frameCount > 0 && first < last ? summary(first, last) : Bin::zero());
    }
    return result;
}

VideoAudioWaveform::Bin VideoAudioWaveform::bin(double from, double to) const {
    if (frameCount <= 0 || duration <= 0 || bins.empty())
        return Bin::zero();
    const double framesPerSecond = double(frameCount) / duration;
    const double first = std::max(0.0, from * framesPerSecond);
    const double last = std::min(double(frameCount), to * framesPerSecond);
    if (!(first < last))
        return Bin::zero();
    return summary(first, last);
}

} // namespace morvane

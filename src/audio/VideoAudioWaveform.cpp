#include "audio/VideoAudioWaveform.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Where bin `index` of `binCount` starts among `frameCount` frames.
double binStart(std::int64_t index, std::int64_t binCount, std::int64_t frameCount) {
    return std::ceil(double(index) * double(frameCount) / double(binCount));
}

// The starts of bins index, index + 1, … as binStart() gives them, stepped in whole numbers
// without a division a bin. While index × frameCount stays below 2^53 the product is exact in a
// double and the rounded quotient is an integer only where the exact one is, so its ceiling is
// the whole-number ceiling kept here: start × binCount − index × frameCount = excess, with
// 0 ≤ excess < binCount. Beyond that each start is computed as binStart() does.
class BinStarts {
public:
    BinStarts(std::int64_t index, std::int64_t binCount, std::int64_t frameCount)
        : index(index), binCount(binCount), frameCount(frameCount),
          exact(double(binCount) * double(frameCount) < 9007199254740992.0),
          step(frameCount / binCount), stepRemainder(frameCount % binCount) {
        if (exact) {
            const std::int64_t product = index * frameCount;
            whole = product / binCount + (product % binCount != 0 ? 1 : 0);
            excess = whole * binCount - product;
        }
    }
    double start() const { return exact ? double(whole) : binStart(index, binCount, frameCount); }
    void next() {
        ++index;
        if (!exact)
            return;
        whole += step;
        excess -= stepRemainder;
        if (excess < 0) {
            ++whole;
            excess += binCount;
        }
    }

private:
    std::int64_t index;
    std::int64_t binCount;
    std::int64_t frameCount;
    bool exact;
    std::int64_t step;
    std::int64_t stepRemainder;
    std::int64_t whole = 0;
    std::int64_t excess = 0;
};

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
    BinStarts starts(begin, binCount, frameCount);
    double binEnd = starts.start();
    for (std::int64_t i = begin; i < to; ++i) {
        const double binBegin = binEnd;
        starts.next();
        binEnd = starts.start();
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

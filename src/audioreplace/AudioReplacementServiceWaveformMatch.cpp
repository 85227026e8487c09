#include "audioreplace/AudioReplacementServiceInternal.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "platform/dsp/FourierTransform.h"
#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

namespace morvane::AudioReplacementService {

namespace {

// The search keeps 80 ms (four frames) inside the candidate's loud frames at each end.
constexpr long edgeFrames = 4;
constexpr long longestWindow = 8000;
constexpr long shortestWindow = 1600;
constexpr double anchorFractions[] = {0, 0.5, 1.0};
constexpr double smallest = 1e-6;
// The reference is correlated in blocks of at most 60 s.
constexpr long longestBlock = 240000;
constexpr double keptScore = 0.6;
constexpr std::size_t peaksPerBlock = 8;
// Peaks of one block lie at least this many samples apart (0.3 s); the runner-up lies further.
constexpr long peakSpacing = 1200;

// A stretch of the candidate with its mean removed, and its transform.
struct Anchor {
    long start = 0;
    std::vector<float> samples;
    double energy = 0;
    FourierBuffer spectrum{0};
};

struct Scored {
    long offset;
    double score;
};

void sortByScore(std::vector<Scored>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
}

std::vector<Anchor> anchors(std::span<const float> candidate, long s0, long span, long window) {
    std::vector<Anchor> made;
    for (const double fraction : anchorFractions) {
        const long a = s0 + long(fraction * double(std::max(span - window, 0L)));
        if (std::any_of(made.begin(), made.end(), [a](const Anchor& x) { return x.start == a; }))
            continue;
        const auto values = candidate.subspan(std::size_t(a), std::size_t(window));
        const float mean = VectorSums::sum(values) / float(window);
        Anchor anchor;
        anchor.start = a;
        anchor.samples.reserve(std::size_t(window));
        for (const float value : values) {
            const float centred = value - mean;
            anchor.samples.push_back(centred);
            anchor.energy += double(centred) * double(centred);
        }
        if (anchor.energy > smallest)
            made.push_back(std::move(anchor));
    }
    return made;
}

// The smallest power of two not below `count`.
std::size_t powerOfTwo(std::size_t count) {
    std::size_t length = 1;
    while (length < count)
        length <<= 1;
    return length;
}

// The up to eight best lags of one block, at least peakSpacing apart.
std::vector<long> peaks(std::vector<Scored>& kept) {
    sortByScore(kept);
    std::vector<long> picked;
    for (const Scored& lag : kept) {
        if (picked.size() == peaksPerBlock)
            break;
        if (std::all_of(picked.begin(), picked.end(),
                        [&](long m) { return std::abs(m - lag.offset) >= peakSpacing; }))
            picked.push_back(lag.offset);
    }
    return picked;
}

} // namespace

Match waveformMatch(std::span<const float> reference, std::span<const float> candidate,
                    const std::vector<float>& candidateRms, const CancellationToken& token) {
    const Match none = Match::none(Match::fineMinimumScore);
    if (candidateRms.empty())
        return none;
    const float loudest = *std::max_element(candidateRms.begin(), candidateRms.end());
    const float threshold = std::max(0.015f * loudest, 0.00001f);
    const auto loud = [threshold](float value) { return value >= threshold; };
    const auto firstLoud = std::find_if(candidateRms.begin(), candidateRms.end(), loud);
    if (firstLoud == candidateRms.end())
        return none;
    const long first = long(firstLoud - candidateRms.begin());
    const long last = long(std::find_if(candidateRms.rbegin(), candidateRms.rend(), loud).base() -
                           candidateRms.begin()) -
                      1;

    const long candidateCount = long(candidate.size());
    const long referenceCount = long(reference.size());
    const long frame = Profile::frameLength;
    const long s0 = std::min((first + edgeFrames) * frame, candidateCount);
    const long s1 = std::min(std::max(last + 1 - edgeFrames, 0L) * frame, candidateCount);
    const long span = s1 - s0;
    const long window = std::min({span, referenceCount, longestWindow});
    if (window < shortestWindow)
        return none;

    std::vector<Anchor> made = anchors(candidate, s0, span, window);
    if (made.empty())
        return none;

    const long block = std::min(referenceCount, longestBlock);
    const std::size_t length = powerOfTwo(std::size_t(block + window - 1));
    const auto forward = FourierTransform::make(length, FourierTransform::Direction::forward);
    const auto inverse = FourierTransform::make(length, FourierTransform::Direction::inverse);
    if (!forward || !inverse)
        throw AudioReplacementError(
            QStringLiteral("Не удалось подготовить анализ звукового совпадения."));
    for (Anchor& anchor : made) {
        anchor.spectrum = FourierBuffer(length);
        anchor.spectrum.load(anchor.samples);
        forward->apply(anchor.spectrum);
    }

    // Each block's transform serves every anchor; consecutive blocks overlap by window − 1
    // samples, so that every lag is examined once.
    FourierBuffer blockSpectrum(length);
    FourierBuffer correlation(length);
    std::vector<double> sums(std::size_t(block) + 1);
    std::vector<double> squares(std::size_t(block) + 1);
    std::vector<double> variances(static_cast<std::size_t>(block));
    std::set<long> offsets;
    std::vector<Scored> kept;
    const double scale = double(length);
    for (long f = 0; f + window <= referenceCount;) {
        token.checkCancellation();
        const long v = std::min(referenceCount - f, block);
        const long lags = v - window + 1;
        const auto samples = reference.subspan(std::size_t(f), std::size_t(v));
        blockSpectrum.load(samples);
        forward->apply(blockSpectrum);
        for (long i = 0; i < v; ++i) {
            sums[i + 1] = sums[i] + samples[i];
            squares[i + 1] = squares[i] + double(samples[i]) * double(samples[i]);
        }
        // The reference's variance under each lag is the same for every anchor.
        for (long m = 0; m < lags; ++m) {
            const double sum = sums[m + window] - sums[m];
            variances[m] = squares[m + window] - squares[m] - sum * sum / window;
        }
        for (const Anchor& anchor : made) {
            token.checkCancellation();
            const std::complex<float>* x = blockSpectrum.data();
            const std::complex<float>* y = anchor.spectrum.data();
            std::complex<float>* product = correlation.data();
            for (std::size_t k = 0; k < length; ++k)
                product[k] = {x[k].real() * y[k].real() + x[k].imag() * y[k].imag(),
                              x[k].imag() * y[k].real() - x[k].real() * y[k].imag()};
            inverse->apply(correlation);
            // s ≥ 0.6 squared, without a root or a division per lag; the bound is lowered far
            // beyond its rounding, so no lag that scores is missed, and each lag that passes
            // is scored as written.
            const double bound = keptScore * keptScore * anchor.energy * scale * scale * (1 - 1e-6);
            kept.clear();
            for (long m = 0; m < lags; ++m) {
                const double c = product[m].real();
                if (!(c * c >= bound * variances[m]) || !(variances[m] > smallest))
                    continue;
                const double s = std::abs(c) / (std::sqrt(anchor.energy * variances[m]) * scale);
                if (s >= keptScore)
                    kept.push_back({m, s});
            }
            for (const long m : peaks(kept))
                offsets.insert(f + m - anchor.start);
        }
        f += v - window + 1;
    }

    std::vector<Scored> rescored;
    for (const long offset : offsets) {
        double total = 0;
        bool given = false;
        for (const Anchor& anchor : made) {
            const long p = anchor.start + offset;
            if (p < 0 || p + window > referenceCount)
                continue;
            const auto samples = reference.subspan(std::size_t(p), std::size_t(window));
            const double dot = VectorSums::dot(samples, anchor.samples);
            const double sum = VectorSums::sum(samples);
            const double variance = double(VectorSums::sumOfSquares(samples)) - sum * sum / window;
            if (!(variance > smallest))
                continue;
            total += std::abs(dot) / std::sqrt(anchor.energy * variance);
            given = true;
        }
        if (given)
            rescored.push_back({offset, total / double(made.size())});
    }
    sortByScore(rescored);
    if (rescored.empty())
        return none;
    const Scored& winner = rescored.front();
    const auto runnerUp = std::find_if(rescored.begin(), rescored.end(), [&](const Scored& x) {
        return std::abs(x.offset - winner.offset) > peakSpacing;
    });
    const double second = runnerUp != rescored.end() ? runnerUp->score : 0;
    return {double(winner.offset) / AudioReplacementSignal::sampleRate,
            std::clamp(winner.score, 0.0, 1.0), winner.score - second, Match::fineMinimumScore};
}

Match waveformMatch(const QString& referencePath, const QString& candidatePath, double duration,
                    const Profile& candidate, const CancellationToken& token) {
    const AudioReplacementSignal reference = AudioReplacementSignal::read(referencePath);
    const AudioReplacementSignal recording = AudioReplacementSignal::read(candidatePath);
    return waveformMatch(reference.samples(duration), recording.samples(), candidate.rms, token);
}

} // namespace morvane::AudioReplacementService

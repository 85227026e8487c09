#include "audioreplace/AudioReplacementServiceInternal.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "audioreplace/AudioReplacementSpectra.h"
#include "platform/WorkerLanes.h"
#include "platform/dsp/FourierTransform.h"
#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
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
// The lags are first tested this many at a time.
constexpr long scanStretch = 256;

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

// The transform of the correlations of two anchors with one block: the block's half spectrum x
// times the conjugates of the anchors' y and z, as u = x·conj(y) and w = x·conj(z) give u + i·w
// at k and conj(u) + i·conj(w) at length − k (0 and length / 2 being their own mirrors); the
// inverse holds the first correlation in its real parts and the second in its imaginary parts.
// Written on floats without a branch, so that it runs on vectors; built for AVX2 as well and
// chosen at run time where the processor has it: the same operations (no fused multiply-adds),
// so the same values.
__attribute__((target_clones("avx2", "default"))) void pairProduct(const std::complex<float>* x,
                                                                   const std::complex<float>* y,
                                                                   const std::complex<float>* z,
                                                                   FourierBuffer& product) {
    const std::size_t length = product.size();
    const std::size_t half = length / 2 + 1;
    const float* xs = reinterpret_cast<const float*>(x);
    const float* ys = reinterpret_cast<const float*>(y);
    const float* zs = reinterpret_cast<const float*>(z);
    float* low = reinterpret_cast<float*>(product.data());
    float* high = low + 2 * length;
    const auto multiply = [xs, ys, zs](std::size_t k, float* at, float* mirrored) {
        const float xr = xs[2 * k], xi = xs[2 * k + 1];
        const float yr = ys[2 * k], yi = ys[2 * k + 1];
        const float zr = zs[2 * k], zi = zs[2 * k + 1];
        const float ur = xr * yr + xi * yi;
        const float ui = xi * yr - xr * yi;
        const float wr = xr * zr + xi * zi;
        const float wi = xi * zr - xr * zi;
        at[0] = ur - wi;
        at[1] = ui + wr;
        mirrored[0] = ur + wi;
        mirrored[1] = wr - ui;
    };
    float unused[2];
    multiply(0, low, unused);
    multiply(half - 1, low + 2 * (half - 1), unused);
    for (std::size_t k = 1; k + 1 < half; ++k)
        multiply(k, low + 2 * k, high - 2 * k);
}

// The half spectrum of one anchor's correlation with one block: x times the conjugate of y.
// Built for AVX2 as well, as pairProduct.
__attribute__((target_clones("avx2", "default"))) void
singleProduct(const std::complex<float>* x, const std::complex<float>* y, FourierBuffer& product) {
    for (std::size_t k = 0; k < product.size(); ++k)
        product[k] = {x[k].real() * y[k].real() + x[k].imag() * y[k].imag(),
                      x[k].imag() * y[k].real() - x[k].real() * y[k].imag()};
}

// The lags m of one block (below `lags`) that score at least keptScore, from the anchor's
// correlation at m, correlation[stride · m], scaled by the transform length `scale`, and the
// block's samples and lag statistics for the window. Built for AVX2 as well, as pairProduct.
__attribute__((target_clones("avx2", "default"))) void
scoringLags(const float* correlation, long stride, double energy, double scale,
            std::span<const float> samples, const AudioReplacementSpectra::Lags& lags, long count,
            std::vector<Scored>& found) {
    const auto at = [correlation, stride](long m) { return correlation[stride * m]; };
    // s ≥ 0.6 squared, without a root or a division per lag, first in single precision with a
    // bound lowered far beyond that test's rounding (so no lag that scores is missed), then as
    // written for each lag that passes.
    const double bound = keptScore * keptScore * energy * scale * scale;
    const float roughBound = float(bound * (1 - 1e-4));
    const std::vector<float>& roughVariances = lags.roughVariances;
    found.clear();
    for (long from = 0; from < count; from += scanStretch) {
        const long to = std::min(from + scanStretch, count);
        // Branch-free, so that it runs on vectors: almost no stretch holds a lag that can score.
        int hits = 0;
        for (long m = from; m < to; ++m) {
            const float c = at(m);
            hits += c * c >= roughBound * roughVariances[m] ? 1 : 0;
        }
        if (hits == 0)
            continue;
        AudioReplacementSpectra::LagSums exact =
            lags.stretchStarts[std::size_t(from / scanStretch)];
        for (long m = from; m < to; exact.step(samples, m, lags.window), ++m) {
            const double variance = exact.variance(lags.window);
            if (!(variance > smallest))
                continue;
            const double s = std::abs(double(at(m))) / (std::sqrt(energy * variance) * scale);
            if (s >= keptScore)
                found.push_back({m, s});
        }
    }
}

} // namespace

Match waveformMatch(std::span<const float> reference, std::span<const float> candidate,
                    const std::vector<float>& candidateRms, const CancellationToken& token,
                    AudioReplacementSpectra* kept) {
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

    // The blocks and the transform length depend on the reference alone, so that the blocks'
    // transforms serve every candidate: blocks start `step` samples apart, which leaves the
    // longest window room in each, and each block examines the lags up to the next block's
    // start (the last one all it holds), so that every lag is examined once.
    const long block = std::min(referenceCount, longestBlock);
    const long step = block - longestWindow + 1;
    const std::size_t length = powerOfTwo(std::size_t(block + longestWindow - 1));
    // Both signals are real: their transforms are kept as the halves that determine them.
    const std::size_t half = length / 2 + 1;
    const auto forward = FourierTransform::make(length, FourierTransform::Direction::realForward);
    const auto inverse = FourierTransform::make(length, FourierTransform::Direction::inverse);
    const auto realInverse =
        FourierTransform::make(length, FourierTransform::Direction::realInverse);
    if (!forward || !inverse || !realInverse)
        throw AudioReplacementError(
            QStringLiteral("Не удалось подготовить анализ звукового совпадения."));
    // The anchors' transforms, like the blocks', on several lanes at once.
    WorkerLanes::run(made.size(), [&](std::size_t item, std::size_t) {
        Anchor& anchor = made[item];
        anchor.spectrum = FourierBuffer(half);
        anchor.spectrum.loadReal(anchor.samples);
        forward->apply(anchor.spectrum);
    });

    // The blocks are correlated on several lanes at once; each lane has its own buffers.
    struct Lane {
        explicit Lane(std::size_t length) : pair(length), single(length / 2 + 1) {}
        std::optional<AudioReplacementSpectra::Block> own;
        AudioReplacementSpectra::Lags lags;
        FourierBuffer pair;
        FourierBuffer single;
        std::vector<Scored> found;
        std::vector<long> offsets;
        // A kept block's sums at every sample, for measuring its lags.
        std::vector<double> sums;
        std::vector<double> squares;
    };
    std::vector<long> starts;
    for (long f = 0; f + window <= referenceCount; f += step)
        starts.push_back(f);
    std::vector<std::optional<Lane>> lanes(WorkerLanes::count(starts.size()));
    const double scale = double(length);
    WorkerLanes::run(starts.size(), [&](std::size_t item, std::size_t laneIndex) {
        token.checkCancellation();
        std::optional<Lane>& slot = lanes[laneIndex];
        if (!slot)
            slot.emplace(length);
        Lane& lane = *slot;
        const long f = starts[item];
        const long v = std::min(referenceCount - f, block);
        const long lags = f + v == referenceCount ? v - window + 1 : std::min(v - window + 1, step);
        const auto samples = reference.subspan(std::size_t(f), std::size_t(v));
        const auto transform = [&forward, samples](FourierBuffer& into) {
            into.loadReal(samples);
            forward->apply(into);
        };
        // Each block's transform and its variances under the lags serve every anchor.
        std::shared_ptr<AudioReplacementSpectra::Block> keptBlock;
        if (kept) {
            keptBlock = kept->block(f, half, transform);
        } else {
            if (!lane.own)
                lane.own.emplace(half);
            transform(lane.own->spectrum);
        }
        AudioReplacementSpectra::Block& current = kept ? *keptBlock : *lane.own;
        // A block's lags are the same for every window of one length, but for the last block. A
        // kept block keeps them for the windows of full length, which nearly every search has
        // (or for the first length it met); the shorter windows of split ones are measured
        // apart, so that they leave those in place.
        AudioReplacementSpectra::Lags* measured = &current.lags;
        if (kept && !current.lags.fit(window, lags) && current.lags.window != 0 &&
            window != longestWindow)
            measured = &lane.lags;
        if (!kept) {
            measured->measure(samples, window, lags, scanStretch);
        } else if (measured == &lane.lags || !measured->fit(window, lags)) {
            // The sums at each stretch's start are kept with the block, so that the lags of
            // the windows of any length are measured from them without one long chain of sums.
            if (!current.prefixes.measured())
                current.prefixes.measure(samples, scanStretch);
            current.prefixes.expand(samples, lane.sums, lane.squares);
            measured->measure(lane.sums, lane.squares, window, lags, scanStretch);
        }
        const AudioReplacementSpectra::Lags& lagStatistics = *measured;
        const std::complex<float>* x = current.spectrum.data();
        // Two anchors share one inverse transform: both correlations are real, so the
        // transform of the first product plus i times the second holds the first in the real
        // parts and the second in the imaginary parts; its values above the half are made from
        // the halves, as the products are those of real signals. An anchor left over takes the
        // real inverse of its product's half.
        for (std::size_t first = 0; first < made.size(); first += 2) {
            token.checkCancellation();
            const std::complex<float>* y = made[first].spectrum.data();
            const bool paired = first + 1 < made.size();
            if (paired) {
                pairProduct(x, y, made[first + 1].spectrum.data(), lane.pair);
                inverse->apply(lane.pair);
            } else {
                singleProduct(x, y, lane.single);
                realInverse->apply(lane.single);
            }
            const float* values = paired ? lane.pair.real() : lane.single.real();
            for (std::size_t part = 0; part < (paired ? 2u : 1u); ++part) {
                const Anchor& anchor = made[first + part];
                scoringLags(values + part, paired ? 2 : 1, anchor.energy, scale, samples,
                            lagStatistics, lags, lane.found);
                for (const long m : peaks(lane.found))
                    lane.offsets.push_back(f + m - anchor.start);
            }
        }
    });
    std::set<long> offsets;
    for (const std::optional<Lane>& lane : lanes)
        if (lane)
            offsets.insert(lane->offsets.begin(), lane->offsets.end());

    // An offset is scored by the anchors that it places inside the reference, as in align();
    // a placed anchor against a silent stretch counts as 0.
    std::vector<Scored> rescored;
    for (const long offset : offsets) {
        double total = 0;
        bool given = false;
        int placed = 0;
        for (const Anchor& anchor : made) {
            const long p = anchor.start + offset;
            if (p < 0 || p + window > referenceCount)
                continue;
            ++placed;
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
            rescored.push_back({offset, total / double(placed)});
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
